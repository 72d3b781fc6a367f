/*
 * Turns the program's argument list into CliOptions, or into an exit code with text to print.
 * parseCommandLine first screens the raw arguments itself: it refuses a value after --password and
 * names an unknown option without its value, so no secret reaches CLI11's messages. Only then does
 * it build the CLI11 app, whose help HelpFormatter lays out and whose labels and errors are shown
 * in Turkish. After CLI11 has filled the options, it checks the rules that span several options or
 * depend on the command, and each failure goes through usageError.
 */
#include "cli/options.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <sstream>

#include "cli/parser_messages.h"
#include "cli/report_output.h"
#include "text/utf8.h"

namespace zrk::cli {
namespace {

// Indexed by Command's value in commandName and searched in parseCommandLine, so the order must
// stay that of the Command enum, Test at 0 through Restore at 4.
constexpr std::array<const char*, 5> kCommandNames{"test", "check", "optimize", "analyze", "restore"};

constexpr const char* kDescription =
    "Bir MySQL/MariaDB veritabanının (--database ile birkaçının, --all-databases ile hepsinin) "
    "bütün tablolarını kontrol eder ve hatalı olanları onarır, "
    "ya da bütün tabloları optimize ve analiz eder. Bağlantı ayarları ayar dosyasından okunur; "
    "aşağıdaki seçenekler onları bu çalışma için değiştirir.";

// Text of app.footer, printed after the option list in --help.
constexpr const char* kFooter =
    "Parola komut satırında değer olarak verilmez (süreç listesinde herkes görür): --password-file,\n"
    "--password ya da ayar dosyasındaki PASSWORD kullanılır.\n"
    "\n"
    "Sorular (E/h, Enter = Evet) uçbirimin kendisinde sorulur; uçbirim yoksa --yes gerekir.\n"
    "Her tablo bitince satırı yazılır: [ok|repaired|damaged|problem|not_checked] veritabanı.tablo;\n"
    "sorunlu tablolar ayrıca stderr'e birer satır yazılır.\n"
    "\n"
    "Çıkış kodları:\n"
    "  0  bütün tablolar sağlam ya da onarıldı; test için: bağlantı başarılı\n"
    "  1  en az bir tablo sorunlu: hatalı (damaged), onarılamadı ya da komutu başarısız oldu;\n"
    "     ya da bir onarım satır kaybetti ya da kaybedip kaybetmediği bilinmiyor\n"
    "  2  işlem yapılamadı: kullanım hatası, bağlantı hatası, sunucunun reddettiği bir komut,\n"
    "     ya da uçbirim yokken --yes verilmedi\n"
    "  130, 143  SIGINT (Ctrl-C) ya da SIGTERM ile durduruldu: çalışan komut bitince durur,\n"
    "     yapılanı raporlar (JSON'da \"interrupted\": true); ikinci sinyal hemen bitirir\n"
    "\n"
    "Onarımdan önce alınan kopyayı geri koymak için (tablo yazmaya kilitlenir, yerine konan\n"
    "dosyalar tablonun yanında .ONCEKI adıyla kalır; değişmiş bir kopya geri konmaz):\n"
    "  zrktamir-cli restore /var/backups/zrktamir/2026-12-13_03-30-00/dükkan --table siparisler\n"
    "\n"
    "Her gece cron ile, yalnız bir şey olduğunda posta gelsin diye:\n"
    "  30 3 * * * root zrktamir-cli --password-file /root/.zrktamir-parola check --yes --quiet\n"
    "İzleme için JSON (summary: ok, repaired, problem, damaged, not_checked); onarım da haberdir:\n"
    "  zrktamir-cli --password-file P check --yes --format json > son.json\n"
    "  jq -e '.error == null and (.interrupted | not) and\n"
    "    ([.passes[].summary | .problems + .repaired + .not_checked] | add // 0) == 0' son.json";

// Returned before CLI11 sees any argument, so the value itself is never echoed back.
constexpr const char* kPasswordValueRefused =
    "--password değer almaz; parola ekrana yazılmadan sorulur. Gözetimsiz çalışma için "
    "--password-file DOSYA kullanın.";

// Lets passwordGivenAsValue tell `--password check` (a flag, then the command) from `--password
// abc`.
bool isCommandName(const std::string& text) {
    return std::find(kCommandNames.begin(), kCommandNames.end(), text) != kCommandNames.end();
}

// A password typed as a value would otherwise reach CLI11's error message.
bool passwordGivenAsValue(const std::vector<std::string>& arguments) {
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        // `--password=` with anything after the equals sign, an empty value included, is refused.
        if (argument.rfind("--password=", 0) == 0) return true;
        // The next argument counts as a value only if it is non-empty, does not start with '-' and
        // is not a command name: `--password --yes` and `--password check` pass, `--password abc`
        // is refused.
        if (argument == "--password" && i + 1 < arguments.size()) {
            const std::string& following = arguments[i + 1];
            if (!following.empty() && following[0] != '-' && !isCommandName(following)) return true;
        }
    }
    return false;
}

// Looks `name` up among the app's long names (kept without dashes) or short names (one letter);
// nullptr means no option of the app carries it.
const CLI::Option* findOption(const CLI::App& app, const std::string& name, bool longName) {
    for (const CLI::Option* option : app.get_options()) {
        const auto& names = longName ? option->get_lnames() : option->get_snames();
        if (std::find(names.begin(), names.end(), name) != names.end()) return option;
    }
    return nullptr;
}

// The first option the program does not know, named without any value given
// with it: `--pasword=secret` must not put the secret on the screen (or in a
// log), which CLI11's own message would.
std::optional<std::string> unknownOption(const CLI::App& app, const std::vector<std::string>& arguments) {
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        // After `--` every argument is positional, so nothing further is checked.
        if (argument == "--") break;
        // A lone `-` and anything not starting with '-' are positionals or values, not option
        // names.
        if (argument.size() < 2 || argument[0] != '-') continue;
        const bool longName = argument[1] == '-';
        // A long name runs up to '=' or, with none, to the end, since npos minus 2 still reaches
        // past it: `--port=3306` and `--port` both give `port`. A short option is its one letter,
        // so `-j4` gives `j`.
        const std::string name = longName ? argument.substr(2, argument.find('=') - 2) : argument.substr(1, 1);
        const CLI::Option* option = findOption(app, name, longName);
        if (option == nullptr) return (longName ? "--" : "-") + name;
        // `-j4` and `--jobs=4` carry their value; `-j` or `--jobs` alone takes the next argument,
        // which the loop then skips.
        const bool valueAttached = longName ? argument.find('=') != std::string::npos : argument.size() > 2;
        if (option->get_items_expected_min() > 0 && !valueAttached) ++i;  // its value, whatever it looks like
    }
    return std::nullopt;
}

// Each usage error ends with the --help hint and exits with kExitFailed; parsed.options stays
// empty.
ParsedCommandLine usageError(const std::string& message) {
    ParsedCommandLine parsed;
    parsed.exitCode = kExitFailed;
    parsed.err = message + "\nAyrıntılar için: zrktamir-cli --help\n";
    return parsed;
}

// CLI11 pads an option's name to the description column by bytes; a Turkish
// letter takes two, so "--backup-dir KLASÖR" would stand one column short.
// The same layout, padded by characters.
class HelpFormatter final : public CLI::Formatter {
public:
    // Builds one help line: the name column is padded by characters to get_column_width(), then
    // the description follows. A name as wide as the column or wider puts the description on the
    // next line. With width 34, a name of 21 characters and 22 bytes gets 13 spaces, not 12.
    std::string make_option(const CLI::Option* option, bool isPositional) const override {
        const std::string name = "  " + make_option_name(option, isPositional) + make_option_opts(option);
        const std::string description = make_option_desc(option);
        const std::size_t width = get_column_width();
        const std::string indent(width, ' ');
        std::string out = name;
        const std::size_t shown = text::utf8Length(name);
        if (!description.empty() && shown >= width) out += "\n" + indent;
        else if (!description.empty()) out += std::string(width - shown, ' ');
        // Each line break inside a description is followed by the indent, so continuation lines
        // start under the description column.
        for (const char c : description) {
            out += c;
            if (c == '\n') out += indent;
        }
        return out + "\n";
    }
};

// The formatter is replaced first because the labels and column width are set on whichever
// formatter the app holds; set earlier, they would go away with the replaced one.
void translateLabels(CLI::App& app) {
    app.formatter(std::make_shared<HelpFormatter>());
    auto formatter = app.get_formatter();
    formatter->label("Usage", "Kullanım");
    formatter->label("OPTIONS", "SEÇENEKLER");
    formatter->label("Positionals", "Komut");
    formatter->label("REQUIRED", "ZORUNLU");
    formatter->label("Excludes", "Dışlar");
    formatter->label("Needs", "Gerektirir");
    formatter->column_width(34);
}

}  // namespace

// Relies on Command's order matching kCommandNames; any value outside the five would index past
// the array.
const char* commandName(Command command) { return kCommandNames[static_cast<std::size_t>(command)]; }

ParsedCommandLine parseCommandLine(const std::vector<std::string>& arguments) {
    ParsedCommandLine parsed;
    // Screened on the raw arguments before the app exists, so no parser error message is ever
    // built from them.
    if (passwordGivenAsValue(arguments)) {
        parsed.exitCode = kExitFailed;
        parsed.err = std::string(kPasswordValueRefused) + "\n";
        return parsed;
    }

    CLI::App app{kDescription, "zrktamir-cli"};
    translateLabels(app);
    // Must precede the add_option calls: option defaults apply to options added afterwards, which
    // puts every option in the one group.
    app.option_defaults()->group("Seçenekler");
    app.set_help_flag("-h,--help", "Bu yardımı gösterir");
    app.set_version_flag("--version", std::string("zrktamir-cli ") + programVersion(), "Sürümü gösterir");
    // Used by app.exit for parse errors: CLI11's English text goes through turkishParserMessage,
    // and the same --help hint as usageError's is appended.
    app.failure_message([](const CLI::App*, const CLI::Error& error) {
        return turkishParserMessage(error.what()) + "\nAyrıntılar için: zrktamir-cli --help\n";
    });
    app.footer(kFooter);

    // CLI11 writes into these while parsing; `command` and `format` stay text until they are
    // mapped to enums after the checks that span options.
    CliOptions options;
    std::string command;
    std::string format = "text";
    // The positional command is required and limited to the five names, which lets the lookup into
    // kCommandNames after parsing find it. The empty validator description keeps the validator's
    // own text off the help line, which shows type_name instead.
    app.add_option("komut", command, "test: bağlantı testi; check: kontrol ve onarım;\n"
                                     "optimize: optimize, ardından analiz; analyze: yalnız analiz;\n"
                                     "restore KLASÖR: onarımdan önce alınan kopyayı geri koyar")
        ->required()
        ->type_name("test|check|optimize|analyze|restore")
        ->check(CLI::IsMember({"test", "check", "optimize", "analyze", "restore"}).description(""));
    // Second positional, filled only when a folder follows the command; its use with any command
    // but restore is refused after parsing.
    app.add_option("klasör", options.copyFolder, "restore için kopyanın klasörü (yedek klasöründe tarih/veritabanı)")
        ->type_name("KLASÖR");
    app.add_option("--table", options.restoreTable, "restore: kopyadaki tablolardan yalnız bu")->type_name("AD");
    app.add_option("--settings", options.settingsFile,
                   "Ayar dosyası (varsayılan: programın yanındaki Ayarlar/ZRK-WIN32.INI)")
        ->type_name("DOSYA");
    app.add_option("--host", options.host, "Sunucu, \"sunucu:port\" da olur (DB_SERVER yerine)")
        ->type_name("SUNUCU[:PORT]");
    app.add_option("--port", options.port, "Port (TCP ile bağlanır)")->type_name("PORT")->check(CLI::Range(1, 65535).description(""));
    app.add_option("--user", options.user, "Kullanıcı (USERNAME yerine)")->type_name("AD");
    // With allow_extra_args(false) each --database takes exactly one value, so `--database a
    // check` gives one database and leaves `check` as the command; repeating the option adds more.
    CLI::Option* database =
        app.add_option("--database", options.databases, "Veritabanı (DB_NAME yerine); birkaç kez verilebilir")
            ->type_name("AD")
            ->allow_extra_args(false);
    // excludes(database) makes --all-databases together with any --database a parse error.
    app.add_flag("--all-databases", options.allDatabases,
                 "Hesabın gördüğü bütün veritabanları (information_schema, performance_schema\n"
                 "ve sys dışında), sunucunun sırasıyla, her biri ayrı bir geçişle")
        ->excludes(database);
    app.add_option("--protocol", options.protocol, "Protokol (DB_TYPE yerine): mysql-5, mysql-4.1, mysqld-5; ayrıca sqlite-3, firebird-1.5, interbase-6, "
                   "mssql, sybase, oracle-9i (bağlantı testi; geçişler MySQL komutlarıyla çalışır)")->type_name("AD");
    app.add_option("--data-dir", options.dataDir,
                   "Veri klasörü, mysqld-5 için (DB_YOLU yerine); öbür protokollerde kopyalar\n"
                   "sunucunun kendi veri klasöründen alınır, verilen klasör onunla aynı olmalı")
        ->type_name("YOL");
    CLI::Option* backupDir =
        app.add_option("--backup-dir", options.backupDir,
                       "Onarımdan önce MyISAM/Aria tablosunun dosyaları buraya kopyalanır (YEDEK_YOLU\n"
                       "yerine; kaynak sunucunun kendi veri klasörü); kopyası alınamayan tablo onarılmaz")
            ->type_name("KLASÖR");
    // Excluding --backup-dir means one run never both names a backup folder and repairs without
    // copies.
    app.add_flag("--no-backup", options.noBackup,
                 "Tablolar kopyası alınmadan onarılır (YEDEK_YOLU kullanılmaz)")
        ->excludes(backupDir);
    app.add_option("--password-file", options.passwordFile, "Parola bu dosyanın ilk satırından okunur")
        ->type_name("DOSYA");
    // A flag only: its value form is refused before parsing, and its use together with
    // --password-file is refused after parsing.
    app.add_flag("--password", options.askPassword, "Parola uçbirimde, ekrana yazılmadan sorulur");
    app.add_option("--socket", options.socket, "Yerel soket: sunucuya bu soketten bağlanır")->type_name("YOL");
    app.add_option("--defaults-file", options.defaultsFile,
                   "MariaDB seçenek dosyası; [client] ve [zrktamir-cli] grupları okunur (host, port,\n"
                   "socket, user, password, TLS). Komut satırı seçenek dosyasından, seçenek\n"
                   "dosyası ayar dosyasından önce gelir. /etc/mysql/debian.cnf de olur")
        ->type_name("DOSYA");
    app.add_flag("--ssl", options.ssl, "TLS ile bağlanır; sunucu TLS sunmazsa bağlanmaz");
    app.add_option("--ssl-ca", options.sslCa, "Sunucu sertifikasını imzalayan CA (--ssl demektir)")->type_name("DOSYA");
    app.add_option("--ssl-cert", options.sslCert, "İstemci sertifikası (--ssl demektir)")->type_name("DOSYA");
    app.add_option("--ssl-key", options.sslKey, "İstemci sertifikasının anahtarı (--ssl demektir)")->type_name("DOSYA");
    app.add_flag("--ssl-verify-server-cert", options.sslVerifyServerCert,
                 "Sunucu sertifikasını CA'ya ve sunucu adına göre doğrular (--ssl demektir)");
    // 0..31536000 seconds, at most 365 days of 86400 seconds; 0 is accepted and, per the help,
    // leaves the server's own value.
    app.add_option("--lock-wait-timeout", options.lockWaitTimeoutSeconds,
                   "Başka bir oturumun kilitlediği tabloyu en çok bu kadar bekler; sonra tablo\n"
                   "sorunlu sayılır ve sıradakine geçilir (varsayılan 60; 0: sunucunun kendi değeri)")
        ->type_name("SANİYE")
        ->check(CLI::Range(0u, 31536000u).description(""));
    app.add_flag("-y,--yes", options.yes, "Bütün onay sorularına Evet");
    app.add_flag("--no-analyze", options.noAnalyze, "optimize sonrasındaki analiz sorusuna Hayır");
    app.add_flag("--check-only", options.checkOnly,
                 "check yalnız kontrol eder, hiçbir tabloyu onarmaz: hatalı tablo \"damaged\" olur (çıkış 1)");
    app.add_flag("--force", options.force,
                 "Sunucunun bir tablo için reddettiği komut (yetki yok, tablo silinmiş) o tabloyu sorunlu yapar; "
                 "işlem sonraki tabloyla sürer");
    app.add_flag("-q,--quiet", options.quiet,
                 "Sorunsuz tablolar için hiçbir şey yazmaz; her şey yolundaysa çıktı boş kalır (cron için)");
    app.add_option("-j,--jobs", options.jobs, "Aynı anda kullanılan bağlantı sayısı (varsayılan 1; \"mysqld-5\" ile her zaman 1)")
        ->type_name("N")
        ->check(CLI::Range(1, 64).description(""));
    // The help text is assembled at run time so it shows kDefaultBatchTables; std::size_t{1} gives
    // both Range bounds the same type as kMaxBatchTables.
    app.add_option("--batch", options.batch,
                   "Tek bir CHECK/OPTIMIZE/ANALYZE TABLE komutunda en çok bu kadar tablo (MySQL/MariaDB;\n"
                   "varsayılan " + std::to_string(kDefaultBatchTables) +
                       "; 1: her tabloya ayrı komut). Sorun çıkan tablo tek başına işlenir")
        ->type_name("N")
        ->check(CLI::Range(std::size_t{1}, kMaxBatchTables).description(""));
    app.add_option("--format", format,
                   "Sonuç biçimi: text, json ya da summary (ilgi isteyen her tabloya bir satır\n"
                   "ve bir özet satırı, günlük için; varsayılan text)")
        ->type_name("text|json|summary")
        ->check(CLI::IsMember({"text", "json", "summary"}).description(""));

    // levels[i] is set by the i-th check-level flag; because the flags exclude each other, at most
    // one is true after a successful parse.
    std::array<bool, 5> levels{};
    std::array<CLI::Option*, 5> levelFlags{
        app.add_flag("--quick", levels[0], "check: CHECK TABLE ... QUICK (satırları taramaz)"),
        app.add_flag("--fast", levels[1], "check: CHECK TABLE ... FAST (yalnız düzgün kapatılmamış tablolar)"),
        app.add_flag("--medium", levels[2], "check: CHECK TABLE ... MEDIUM"),
        app.add_flag("--extended", levels[3], "check: CHECK TABLE ... EXTENDED (tam ve yavaş)"),
        app.add_flag("--changed", levels[4],
                     "check: yalnız son kontrolünden beri değişen ya da düzgün kapatılmamış\n"
                     "tablolar, CHECK TABLE ... CHANGED ile")};
    // Every ordered pair gets an excludes, 20 for five flags, so any two given together fail the
    // parse.
    for (CLI::Option* flag : levelFlags)
        for (CLI::Option* other : levelFlags)
            if (flag != other) flag->excludes(other);
    app.add_flag("--skip-write-binlog", options.skipWriteBinlog,
                 "REPAIR, OPTIMIZE ve ANALYZE NO_WRITE_TO_BINLOG ile: bakım replikalarda tekrarlanmaz");
    app.add_option("--metrics-file", options.metricsFile,
                   "Çalışmanın sonunda Prometheus metin biçiminde ölçüm dosyası yazar\n"
                   "(node_exporter textfile toplayıcısı için, ör. .../node-exporter/zrktamir.prom)")
        ->type_name("DOSYA");
    app.add_option("--report-file", options.reportFile,
                   "Çalışmanın JSON raporu, biçim ne olursa olsun, bu dosyaya da yazılır\n"
                   "(yanına yazılıp yerine konur; yalnız sahibi okur)")
        ->type_name("DOSYA");

    // Runs on the original arguments before CLI11 parses, so an unknown `--pasword=x` is reported
    // only as `--pasword`.
    if (const auto unknown = unknownOption(app, arguments)) return usageError("Bilinmeyen seçenek: " + *unknown);

    // CLI11's vector overload of parse takes arguments from the back, so they are handed over
    // reversed to be read in their given order.
    std::vector<std::string> reversed(arguments.rbegin(), arguments.rend());
    try {
        app.parse(reversed);
    } catch (const CLI::ParseError& error) {
        std::ostringstream out;
        std::ostringstream err;
        // app.exit writes help or version to `out` with result 0, and an error, through
        // failure_message, to `err`. 0 becomes kExitOk; any other code becomes kExitFailed.
        const int code = app.exit(error, out, err);
        parsed.out = out.str();
        parsed.err = err.str();
        parsed.exitCode = code == 0 ? kExitOk : kExitFailed;
        return parsed;
    }

    // Checked after parsing, with its own message rather than CLI11's excludes wording.
    if (options.askPassword && options.passwordFile) {
        parsed.exitCode = kExitFailed;
        parsed.err = "--password ile --password-file birlikte verilemez.\n";
        return parsed;
    }
    // IsMember has already limited `command` to the five names, so `it` lands inside the array and
    // its index is the Command value.
    const auto it = std::find(kCommandNames.begin(), kCommandNames.end(), command);
    options.command = static_cast<Command>(it - kCommandNames.begin());
    // restore needs the folder; every other command refuses both the folder and --table.
    if (options.command == Command::Restore && !options.copyFolder)
        return usageError("restore kopyanın klasörünü ister: zrktamir-cli restore KLASÖR [--table AD]");
    if (options.command != Command::Restore && options.copyFolder)
        return usageError("Beklenmeyen argüman: " + options.copyFolder->string() + " (klasör yalnız restore ile verilir)");
    if (options.command != Command::Restore && options.restoreTable)
        return usageError("--table yalnız restore ile verilir.");
    // Options that belong to one command are refused with any other command rather than ignored.
    if (options.noAnalyze && options.command != Command::Optimize)
        return usageError("--no-analyze yalnız optimize ile kullanılır (analizi atlamak için analyze çalıştırmayın).");
    if (options.checkOnly && options.command != Command::Check)
        return usageError("--check-only yalnız check ile kullanılır.");
    // The first true flag gives the level: index 0 (--quick) becomes CheckLevel 1 and index 4
    // (--changed) becomes 5. With none set, checkLevel keeps its default.
    const auto level = std::find(levels.begin(), levels.end(), true);
    if (level != levels.end()) {
        if (options.command != Command::Check)
            return usageError("Kontrol düzeyi (--quick, --fast, --medium, --extended, --changed) yalnız check ile verilir.");
        options.checkLevel = static_cast<CheckLevel>(1 + (level - levels.begin()));
    }
    // Only text, json and summary can reach this line; text is the remaining branch.
    options.format = format == "json" ? Format::Json : format == "summary" ? Format::Summary : Format::Text;
    parsed.options = std::move(options);
    return parsed;
}

}  // namespace zrk::cli
