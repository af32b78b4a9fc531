// What crid-export says of its command line: its usage, and the rest of
// its help.
#ifndef CRID_CLI_OPTIONS_TEXT_H_
#define CRID_CLI_OPTIONS_TEXT_H_

// Holds the fixed text that show_help joins, kUsage first and kHelp straight after, and writes to
// standard output in one go; the line feed that ends kUsage is what keeps the two apart. A usage
// error prints neither and only points to --help. Nothing derives these lines from kOptions or
// check(), so a changed option or rule has to be changed here by hand too. The forms follow
// Request::many(): "CRID_FILE..." stands where several are taken, a single CRID_FILE for the
// script and for --nfo without --beside.
constexpr char kUsage[] =
    "usage: crid-export [--charset=NAME] [-o OUTPUT_FILE] [--] CRID_FILE\n"
    "       crid-export --json [--fields=LIST] [--charset=NAME] [-o OUTPUT_FILE] [--] CRID_FILE...\n"
    "       crid-export --csv[=exact] [--fields=LIST] [--charset=NAME] [-o OUTPUT_FILE] [--] CRID_FILE...\n"
    "       crid-export --format=TEMPLATE [--charset=NAME] [-o OUTPUT_FILE] [--] CRID_FILE...\n"
    "       crid-export --list [--charset=NAME] [-o OUTPUT_FILE] [--] CRID_FILE...\n"
    "       crid-export --nfo[=KIND] [--charset=NAME] [-o OUTPUT_FILE] [--] CRID_FILE\n"
    "       crid-export --nfo[=KIND] --beside [--name=TEMPLATE] [--force] [--verbose]\n"
    "                   [--charset=NAME] [--] CRID_FILE...\n"
    "A CRID_FILE of the many-file modes may be a folder: its *.crid files.\n";
constexpr char kHelp[] =
    "Writes the recording of CRID_FILE as bash assignments of crid_ variables,\n"
    "or with --json each CRID_FILE as one JSON object on a line of its own,\n"
    "with --csv as a row of CSV, with --format as the template filled in, with\n"
    "--list as a line of a table for people, or with --nfo as the .nfo document\n"
    "that media centres read. A CRID_FILE - is standard input; with --json,\n"
    "--csv, --format, --list and --beside a folder stands for its *.crid files,\n"
    "in byte order of their names.\n"
    "  -o, --output=FILE  write to FILE, replacing it whole once all is written,\n"
    "                     instead of to standard output; - is standard output\n"
    "      --json         JSON Lines, UTF-8\n"
    "      --csv[=exact]  CSV (RFC 4180), UTF-8, a header row, a row a recording;\n"
    "                     a text cell that begins with =, +, -, @, a tab, a\n"
    "                     carriage return or a null gets a leading ' (no\n"
    "                     spreadsheet takes it for a formula, as OWASP asks);\n"
    "                     exact: every cell as it is, for programs\n"
    "      --format=TEMPLATE  for each recording TEMPLATE with %{FIELD} its value,\n"
    "                     \\n, \\t, \\\\ and %% as in printf; a value's tabs and\n"
    "                     line breaks are blanks, one recording a line\n"
    "      --list         one line a recording, sorted by start, for people\n"
    "      --fields=LIST  with --json or --csv: these fields, comma-separated\n"
    "      --nfo[=KIND]   an .nfo document: movie (the default), episode or tvshow\n"
    "      --beside       with --nfo: each CRID_FILE's document beside it\n"
    "      --name=TEMPLATE  its name, ending in .nfo: %d the folder, %f the name\n"
    "                     without .crid, %p the first piece's control file, %% a %;\n"
    "                     %d%f.nfo\n"
    "      --force        rewrite an .nfo that is up to date or not this tool's\n"
    "      --verbose      with --beside: a line for each file, then the counts\n"
    "  -r, --recursive    a folder's subfolders too, never through a link\n"
    "      --charset=NAME the table of texts without a selector: ISO-8859-9 (the\n"
    "                     default), any ISO-8859-N, ISO-6937, latin1, latin9;\n"
    "                     every mode takes it, and the script then has the\n"
    "                     title, short and long text decoded to UTF-8\n"
    "  -h, --help         show this help\n"
    "  -V, --version      show the version\n"
    "Exit status: 0 written, 1 usage error, 2 a CRID_FILE not found, 3 failed,\n"
    "4 written from an incomplete read (a warning on standard error); with many\n"
    "CRID_FILEs the worst file's.\n";

#endif  // CRID_CLI_OPTIONS_TEXT_H_
