// The program of a layer check: it needs nothing, so the link resolves only what the layer's
// own objects call.
int main() { return 0; }
