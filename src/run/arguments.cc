/*
 * Decides from the command line whether the program goes on or ends at once. Help and version are
 * printed here and end with status 0, while a check or a print is just recorded in the request for
 * the caller to carry out. Anything else is reported on the error stream with status 2, so a
 * mistyped option does not start a normal run.
 */
#include "run/arguments.h"

#include "dos/version.h"
#include "run/config_check.h"

namespace pelna {

namespace {

// Accented letters are spelled as UTF-8 bytes. A hex escape takes in every hex digit after it, so
// text that goes on with a digit or a to f needs a new string literal there.
constexpr const char* kUsage =
    "Uso: pelna [--help | --version | --check [--print VALOR]]\n"
    "\n"
    "pelna cuenta el correo FidoNet recibido. Se ejecuta sin argumentos en el directorio\n"
    "de correo, despu\xC3\xA9s de cada sesi\xC3\xB3n del mailer: lee PELNA.CFG del directorio actual,\n"
    "desempaqueta los paquetes del directorio de entrada con la orden configurada, cuenta\n"
    "los mensajes de cada \xC3\xA1rea y los dirigidos al usuario, borra los *.PKT y deja el\n"
    "informe en pantalla y como mensaje *.MSG en el directorio de netmail.\n"
    "\n"
    "  -h, --help     muestra esta ayuda y termina\n"
    "  -V, --version  muestra la versi\xC3\xB3n y termina\n"
    "  --check        muestra PELNA.CFG tal como pelna lo toma y avisa de los errores\n"
    "                 probables, sin cambiar nada (0 bien, 1 avisos, 2 ilegible)\n"
    "  --check --print VALOR\n"
    "                 escribe un valor tal como pelna lo toma: net, node, point, user,\n"
    "                 netmail, inbound o unpack\n"
    "\n"
    "M\xC3\xA1s informaci\xC3\xB3n: man pelna\n";

}  // namespace

// An empty result means go on as the request says; a number is the exit status.
std::optional<int> handleArguments(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                                   Request& request) {
  // Clears what an earlier call may have left, also when an error is returned.
  request = {};
  if (args.empty()) return std::nullopt;
  const std::string& first = args.front();
  const bool help = first == "--help" || first == "-h";
  const bool version = first == "--version" || first == "-V";
  if (args.size() == 1 && help) {
    out << kUsage;
    return 0;
  }
  if (args.size() == 1 && version) {
    out << "pelna " << kVersion << "\n";
    return 0;
  }
  if (first == "--check" && args.size() == 1) {
    request.kind = Request::Kind::check;
    return std::nullopt;
  }
  if (first == "--check" && args.size() == 3 && args[1] == "--print") {
    // An unknown name gives no index and falls through to the message that lists the accepted
    // ones.
    if (const auto key = configKeyIndex(args[2])) {
      request = {Request::Kind::print, *key};
      return std::nullopt;
    }
    err << "pelna: --print VALOR: uno de net, node, point, user, netmail, inbound, unpack; no '" << args[2] << "'\n";
    return 2;
  }
  // Catches the forms not taken above, such as "--check --print" without a value.
  if (first == "--check") {
    err << "pelna: --check lleva, como mucho, --print VALOR (pelna --help)\n";
    return 2;
  }
  // Help or version alone has already returned, so a second argument exists here and is the one to
  // blame: "--help x" reports x.
  const std::string& unknown = help || version ? args[1] : first;
  err << "pelna: argumento desconocido: '" << unknown << "' (pelna no lleva argumentos; pelna --help)\n";
  return 2;
}

}  // namespace pelna
