#include "cli/options.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <array>
#include <sstream>

namespace zrk::cli {
namespace {

constexpr std::array<const char*, 4> kCommandNames{"test", "check", "optimize", "analyze"};

constexpr const char* kDescription =
    "Bir MySQL/MariaDB veritabanının bütün tablolarını kontrol eder ve hatalı olanları onarır, "
    "ya da bütün tabloları optimize ve analiz eder. Bağlantı ayarları ayar dosyasından okunur; "
    "aşağıdaki seçenekler onları bu çalışma için değiştirir.";

constexpr const char* kFooter =
    "Parola komut satırında değer olarak verilmez (süreç listesinde herkes görür): --password-file,\n"
    "--password ya da ayar dosyasındaki PASSWORD kullanılır.\n"
    "\n"
    "Çıkış kodları:\n"
    "  0  bütün tablolar sağlam ya da onarıldı; test için: bağlantı başarılı\n"
    "  1  en az bir tablo sorunlu: hâlâ hatalı, onarılamadı ya da komutu başarısız oldu\n"
    "  2  işlem yapılamadı: kullanım hatası, bağlantı hatası, sunucunun reddettiği bir komut,\n"
    "     ya da uçbirim yokken --yes verilmedi";

constexpr const char* kPasswordValueRefused =
    "--password değer almaz; parola ekrana yazılmadan sorulur. Gözetimsiz çalışma için "
    "--password-file DOSYA kullanın.";

bool isCommandName(const std::string& text) {
    return std::find(kCommandNames.begin(), kCommandNames.end(), text) != kCommandNames.end();
}

// A password typed as a value would otherwise reach CLI11's error message.
bool passwordGivenAsValue(const std::vector<std::string>& arguments) {
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument.rfind("--password=", 0) == 0) return true;
        if (argument == "--password" && i + 1 < arguments.size()) {
            const std::string& following = arguments[i + 1];
            if (!following.empty() && following[0] != '-' && !isCommandName(following)) return true;
        }
    }
    return false;
}

void translateLabels(CLI::App& app) {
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

const char* commandName(Command command) { return kCommandNames[static_cast<std::size_t>(command)]; }

ParsedCommandLine parseCommandLine(const std::vector<std::string>& arguments) {
    ParsedCommandLine parsed;
    if (passwordGivenAsValue(arguments)) {
        parsed.exitCode = kExitFailed;
        parsed.err = std::string(kPasswordValueRefused) + "\n";
        return parsed;
    }

    CLI::App app{kDescription, "zrktamir-cli"};
    translateLabels(app);
    app.option_defaults()->group("Seçenekler");
    app.set_help_flag("-h,--help", "Bu yardımı gösterir");
    app.failure_message([](const CLI::App*, const CLI::Error& error) {
        return std::string(error.what()) + "\nAyrıntılar için: zrktamir-cli --help\n";
    });
    app.footer(kFooter);

    CliOptions options;
    std::string command;
    std::string format = "text";
    app.add_option("komut", command, "test: bağlantı testi; check: kontrol ve onarım;\n"
                                     "optimize: optimize, ardından analiz; analyze: yalnız analiz")
        ->required()
        ->type_name("test|check|optimize|analyze")
        ->check(CLI::IsMember({"test", "check", "optimize", "analyze"}).description(""));
    app.add_option("--settings", options.settingsFile,
                   "Ayar dosyası (varsayılan: programın yanındaki Ayarlar/ZRK-WIN32.INI)")
        ->type_name("DOSYA");
    app.add_option("--host", options.host, "Sunucu, \"sunucu:port\" da olur (DB_SERVER yerine)")
        ->type_name("SUNUCU[:PORT]");
    app.add_option("--port", options.port, "Port (TCP ile bağlanır)")->type_name("PORT")->check(CLI::Range(1, 65535).description(""));
    app.add_option("--user", options.user, "Kullanıcı (USERNAME yerine)")->type_name("AD");
    app.add_option("--database", options.database, "Veritabanı (DB_NAME yerine)")->type_name("AD");
    app.add_option("--protocol", options.protocol, "Protokol, ör. mysql-5 (DB_TYPE yerine)")->type_name("AD");
    app.add_option("--data-dir", options.dataDir, "Veri klasörü, mysqld-5 için (DB_YOLU yerine)")
        ->type_name("YOL");
    app.add_option("--password-file", options.passwordFile, "Parola bu dosyanın ilk satırından okunur")
        ->type_name("DOSYA");
    app.add_flag("--password", options.askPassword, "Parola uçbirimde, ekrana yazılmadan sorulur");
    app.add_flag("-y,--yes", options.yes, "Bütün onay sorularına Evet");
    app.add_flag("--no-analyze", options.noAnalyze, "optimize sonrasındaki analiz sorusuna Hayır");
    app.add_option("-j,--jobs", options.jobs, "Aynı anda kullanılan bağlantı sayısı (varsayılan 1; \"mysqld-5\" ile her zaman 1)")
        ->type_name("N")
        ->check(CLI::Range(1, 64).description(""));
    app.add_option("--format", format, "Sonuç biçimi: text ya da json (varsayılan text)")
        ->type_name("text|json")
        ->check(CLI::IsMember({"text", "json"}).description(""));

    std::vector<std::string> reversed(arguments.rbegin(), arguments.rend());
    try {
        app.parse(reversed);
    } catch (const CLI::ParseError& error) {
        std::ostringstream out;
        std::ostringstream err;
        const int code = app.exit(error, out, err);
        parsed.out = out.str();
        parsed.err = err.str();
        parsed.exitCode = code == 0 ? kExitOk : kExitFailed;
        return parsed;
    }

    if (options.askPassword && options.passwordFile) {
        parsed.exitCode = kExitFailed;
        parsed.err = "--password ile --password-file birlikte verilemez.\n";
        return parsed;
    }
    const auto it = std::find(kCommandNames.begin(), kCommandNames.end(), command);
    options.command = static_cast<Command>(it - kCommandNames.begin());
    options.format = format == "json" ? Format::Json : Format::Text;
    parsed.options = std::move(options);
    return parsed;
}

}  // namespace zrk::cli
