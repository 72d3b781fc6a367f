#pragma once
// The access code that unlocks the main window: the SHA-256 an administrator
// put into the settings file, or the built-in code when there is none.

#include <QString>

#include <filesystem>

namespace zrk::gui {

class AccessCode {
public:
    // `sha256Hex` empty means the built-in code.
    explicit AccessCode(QString sha256Hex);
    static AccessCode fromSettingsFile(const std::filesystem::path& settingsFile);

    // Whole text, case-sensitive, nothing trimmed.
    bool matches(const QString& text) const;

private:
    QString sha256Hex_;
};

}  // namespace zrk::gui
