/*
 * Turns pelna-stats' command line into a StatsOptions, or into an exit status when there is
 * nothing to run. parseStatsArguments answers a lone help or version option itself and hands
 * everything else to parse, which walks the arguments once, filling the options, and then checks
 * which of them may stand together. The helpers that read one value throw UsageError, as parse
 * does, and parseStatsArguments turns it into one line on `err` and status 2. No file is opened
 * here: names and patterns are stored as typed.
 */
#include "stats/options.h"

#include <charconv>
#include <functional>
#include <map>

#include "dos/version.h"

namespace pelna {

namespace {

// UTF-8, the accented letters as byte escapes. A \x escape swallows every hex digit after it, so
// the literal is closed and reopened where the next letter is one of a to f: "\xA1" "fico" needs
// the break, "\xA1rea" does not.
constexpr const char* kUsage =
    "Uso: pelna-stats [opciones]\n"
    "\n"
    "pelna-stats muestra el tr\xC3\xA1" "fico de cada \xC3\xA1rea guardado por pelna en su historial\n"
    "(PELNA_HISTORY): por omisi\xC3\xB3n los \xC3\xBAltimos 30 d\xC3\xAD" "as, una l\xC3\xADnea por \xC3\xA1rea.\n"
    "\n"
    "  --db FICHERO          el historial (si no: PELNA_HISTORY, o HISTORY= de\n"
    "                        /etc/pelna/after-mail.conf)\n"
    "  --days N              los \xC3\xBAltimos N d\xC3\xAD" "as (30)\n"
    "  --since FECHA         desde FECHA (AAAA-MM-DD)\n"
    "  --until FECHA         hasta FECHA incluida (AAAA-MM-DD; si no, hoy)\n"
    "  --area PATR\xC3\x93N        solo las \xC3\xA1reas cuyo nombre casa con PATR\xC3\x93N (* ? [...],\n"
    "                        sin distinguir may\xC3\xBAsculas)\n"
    "  --sort ORDEN          messages, area, last, trend, bytes o dupes (messages)\n"
    "  --by PERIODO          day, week o month: una tabla de periodos por \xC3\xA1rea;\n"
    "                        link: una l\xC3\xADnea por enlace\n"
    "  --link DIRECCI\xC3\x93N     solo lo que trajo ese enlace (2:5020/100)\n"
    "  --posters [N]         los N remitentes con m\xC3\xA1s mensajes (10)\n"
    "  --nets [N]            las N redes de origen con m\xC3\xA1s mensajes (10)\n"
    "  --quiet-since N       las \xC3\xA1reas con mensajes en el periodo y ninguno en los\n"
    "                        \xC3\xBAltimos N d\xC3\xAD" "as\n"
    "  --ignore-from PATR\xC3\x93N  los mensajes de quien casa con PATR\xC3\x93N no cuentan\n"
    "                        (* ? [...], sin distinguir may\xC3\xBAsculas; repetible)\n"
    "  --areas FICHERO       las \xC3\xA1reas de la lista del tosser (AREA de crashmail,\n"
    "                        EchoArea de hpt, o una por l\xC3\xADnea) sin mensajes\n"
    "  --csv, --json         una fila por \xC3\xA1rea y periodo, para programas\n"
    "  --svg FICHERO         un gr\xC3\xA1" "fico de los mensajes diarios de las \xC3\xA1reas mayores\n"
    "  --top N               cu\xC3\xA1ntas \xC3\xA1reas tiene el gr\xC3\xA1" "fico (8); el resto como otras\n"
    "  --log                 el eje del gr\xC3\xA1" "fico logar\xC3\xADtmico (si no, solo cuando el\n"
    "                        d\xC3\xAD" "a mayor pasa de 20 veces la mediana)\n"
    "  --html FICHERO        una p\xC3\xA1gina con la tabla y el gr\xC3\xA1" "fico\n"
    "  --post DIRECTORIO     deja la tabla como mensaje *.MSG en DIRECTORIO\n"
    "  --post-area \xC3\x81REA DIRECTORIO\n"
    "                        deja la tabla como ECHOMAIL en el \xC3\xA1rea *.MSG\n"
    "                        DIRECTORIO, para que el tosser la env\xC3\xAD" "e en \xC3\x81REA\n"
    "  --config FICHERO      el PELNA.CFG de --post y --post-area (si no: el del\n"
    "                        directorio actual)\n"
    "  -h, --help            muestra esta ayuda y termina\n"
    "  -V, --version         muestra la versi\xC3\xB3n y termina\n"
    "\n"
    "M\xC3\xA1s informaci\xC3\xB3n: man pelna-stats\n";

// Carries the bare message: the program's name, the pointer to --help and the newline are added
// where it is caught.
struct UsageError {
  std::string what;
};

// The whole value must be the number: from_chars stops at the x of "7x", so `end` falls short and
// it is refused. An empty value or one too big for an int sets `ec`; "-1" does parse and is left
// to the range check.
int wholeNumber(const std::string& option, const std::string& value, int lowest, int highest) {
  int n = 0;
  const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
  if (ec != std::errc() || end != value.data() + value.size() || n < lowest || n > highest) {
    throw UsageError{option + " needs a whole number from " + std::to_string(lowest) + " to " +
                     std::to_string(highest) + ", not '" + value + "'"};
  }
  return n;
}

DayNumber date(const std::string& option, const std::string& value) {
  const auto day = parseIsoDate(value);
  if (!day) throw UsageError{option + " needs a date YYYY-MM-DD, not '" + value + "'"};
  return *day;
}

// Matches the exact name, case included. The map's order makes the choices come out alphabetically
// in the message, whatever order the caller wrote them in.
template <typename T>
T oneOf(const std::string& option, const std::string& value, const std::map<std::string, T>& choices) {
  const auto found = choices.find(value);
  if (found != choices.end()) return found->second;
  std::string names;
  for (const auto& [name, unused] : choices) names += (names.empty() ? "" : ", ") + name;
  throw UsageError{option + " takes one of " + names + ", not '" + value + "'"};
}

StatsOptions parse(const std::vector<std::string>& args) {
  StatsOptions o;
  bool csv = false, json = false;
  using Setter = std::function<void(const std::string& option, const std::string& value)>;
  // The options that need exactly one value. The setters hold `o` by reference, so they are of use
  // only inside this call. A repeated option overwrites its earlier value, except --ignore-from,
  // which adds to a list.
  const std::map<std::string, Setter> withValue = {
      {"--db", [&](auto&, auto& v) { o.database = v; }},
      {"--config", [&](auto&, auto& v) { o.config = v; }},
      {"--days", [&](auto& n, auto& v) { o.days = wholeNumber(n, v, 1, 36600); }},
      {"--since", [&](auto& n, auto& v) { o.since = date(n, v); }},
      {"--until", [&](auto& n, auto& v) { o.until = date(n, v); }},
      {"--area", [&](auto&, auto& v) { o.areaPattern = v; }},
      {"--sort", [&](auto& n, auto& v) {
         o.sort = oneOf<SortOrder>(n, v, {{"messages", SortOrder::messages}, {"area", SortOrder::area},
                                          {"last", SortOrder::last}, {"trend", SortOrder::trend},
                                          {"bytes", SortOrder::bytes}, {"dupes", SortOrder::dupes}});
       }},
      {"--by", [&](auto& n, auto& v) {
         // Handled before the lookup because it sets a flag, not a period. "link" is in the map
         // below only so that the refusal of a wrong word names it; its PeriodKind is never used.
         // `by` and `byLink` do not clear each other, so --by day with --by link counts as two
         // views below.
         if (v == "link") {
           o.byLink = true;
           return;
         }
         o.by = oneOf<PeriodKind>(n, v, {{"day", PeriodKind::day}, {"link", PeriodKind::day},
                                         {"week", PeriodKind::week}, {"month", PeriodKind::month}});
       }},
      {"--link", [&](auto&, auto& v) { o.link = v; }},
      {"--quiet-since", [&](auto& n, auto& v) { o.quietSince = wholeNumber(n, v, 1, 36600); }},
      {"--svg", [&](auto&, auto& v) { o.svgFile = v; }},
      {"--html", [&](auto&, auto& v) { o.htmlFile = v; }},
      {"--post", [&](auto&, auto& v) { o.postDir = v; }},
      {"--top", [&](auto& n, auto& v) { o.top = wholeNumber(n, v, 1, 1000); }},
      {"--ignore-from", [&](auto&, auto& v) { o.ignoreFrom.push_back(v); }},
      {"--areas", [&](auto&, auto& v) { o.areasFile = v; }},
  };
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string name = args[i], value;
    bool hasValue = false;
    // Splits at the first '=', so "--db=a=b" gives the value "a=b". Arguments that do not begin
    // with "--" stay whole.
    if (const auto eq = name.find('='); name.rfind("--", 0) == 0 && eq != std::string::npos) {
      value = name.substr(eq + 1);
      name = name.substr(0, eq);
      hasValue = true;
    }
    // Only a next argument made of digits is taken: "--posters --days 7" keeps the default and
    // leaves --days for the next round, while "--posters 0" takes the 0 and fails on the range.
    if (name == "--posters" || name == "--nets") {
      // The number is optional: taken when the next argument is one.
      if (!hasValue && i + 1 < args.size() && !args[i + 1].empty() &&
          args[i + 1].find_first_not_of("0123456789") == std::string::npos) {
        value = args[++i];
        hasValue = true;
      }
      (name == "--posters" ? o.posters : o.nets) = hasValue ? wholeNumber(name, value, 1, 100000) : kDefaultTopSenders;
      continue;
    }
    if (name == "--post-area") {
      // Two values follow, so the '=' form cannot carry them. With --post-area at index i, both i
      // + 1 and i + 2 must exist before they are read.
      if (hasValue || i + 2 >= args.size()) throw UsageError{name + " needs an area tag and its directory"};
      o.postAreaTag = args[++i];
      o.postAreaDir = args[++i];
      if (o.postAreaTag.empty() || o.postAreaDir.empty()) throw UsageError{name + " needs values that are not empty"};
      for (const char c : o.postAreaTag) {
        // The cast keeps bytes from 0x80 up from being negative where char is signed; otherwise
        // they would count as control bytes.
        if (static_cast<unsigned char>(c) <= ' ') throw UsageError{name + " needs a tag without blanks or control bytes"};
      }
      continue;
    }
    if (name == "--log") {
      if (hasValue) throw UsageError{name + " takes no value"};
      o.logAxis = true;
      continue;
    }
    if (name == "--csv" || name == "--json") {
      if (hasValue) throw UsageError{name + " takes no value"};
      (name == "--csv" ? csv : json) = true;
      continue;
    }
    const auto setter = withValue.find(name);
    // Quotes the argument as typed, with its "=value" if it had one; `i` has not moved yet.
    if (setter == withValue.end()) throw UsageError{"unknown argument '" + args[i] + "'"};
    // The next argument is the value whatever it looks like, so in "--top -1" the -1 reaches the
    // range check instead of being read as an option.
    if (!hasValue) {
      if (i + 1 == args.size()) throw UsageError{name + " needs a value"};
      value = args[++i];
    }
    // An empty string in StatsOptions means the option was not given, so an explicit empty value
    // cannot be let through.
    if (value.empty()) throw UsageError{name + " needs a value that is not empty"};
    setter->second(name, value);
  }
  // The combinations are checked after the loop, so the order of the arguments does not matter.
  // The first check that fails gives the message.
  if (csv && json) throw UsageError{"--csv and --json exclude each other"};
  if (csv) o.format = OutputFormat::csv;
  if (json) o.format = OutputFormat::json;
  if (o.days && o.since) throw UsageError{"--days and --since exclude each other"};
  // The same day for both is accepted: a period of one day.
  if (o.since && o.until && *o.until < *o.since) throw UsageError{"--until is before --since"};
  // This pair and the next would also fail the count of views below; checked first, they get a
  // message naming just the two options.
  if (o.quietSince && o.by) throw UsageError{"--quiet-since and --by exclude each other"};
  if (!o.areasFile.empty() && o.by) throw UsageError{"--areas and --by exclude each other"};
  // --quiet-since goes with the table or with --areas.
  const int views = (o.by ? 1 : 0) + (o.quietSince || !o.areasFile.empty() ? 1 : 0) + (o.byLink ? 1 : 0) +
                    (o.posters ? 1 : 0) + (o.nets ? 1 : 0);
  // Zero is the plain table. "--quiet-since 3 --areas FILE" counts one and passes; "--by link
  // --quiet-since 2" counts two.
  if (views > 1) throw UsageError{"--by, --quiet-since, --areas, --posters and --nets exclude each other"};
  if (!o.link.empty() && (o.by || o.posters || o.nets)) throw UsageError{"--link goes with the table or --by link"};
  // --by with a period passes here, and --svg is not restricted.
  if ((o.byLink || o.posters || o.nets) && (!o.htmlFile.empty() || !o.postDir.empty() || !o.postAreaDir.empty())) {
    throw UsageError{"--html, --post and --post-area show the areas: not with --by link, --posters or --nets"};
  }
  return o;
}

}  // namespace

ParsedArguments parseStatsArguments(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  // Help and version count only as the sole argument. With others beside them they go to parse,
  // which does not know them and refuses them.
  if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
    out << kUsage;
    return 0;
  }
  if (args.size() == 1 && (args[0] == "--version" || args[0] == "-V")) {
    out << "pelna-stats " << kVersion << "\n";
    return 0;
  }
  try {
    // Only UsageError is caught; another exception, such as one for lack of memory, goes on to the
    // caller.
    return parse(args);
  } catch (const UsageError& e) {
    err << "pelna-stats: " << e.what << " (pelna-stats --help)\n";
    return 2;
  }
}

}  // namespace pelna
