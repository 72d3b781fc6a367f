/*
 * Checks typed text against the access code from settings: a SHA-256 hex digest compared with the
 * text's digest, or the plain built-in code when no digest is set.
 */
#include "app/access_code.h"

#include <QCryptographicHash>

#include <utility>

#include "settings/settings.h"

namespace zrk::gui {

// Lowered because toHex yields lowercase digits, so an uppercase digest in the settings file still
// matches.
AccessCode::AccessCode(QString sha256Hex) : sha256Hex_(std::move(sha256Hex).toLower()) {}

AccessCode AccessCode::fromSettingsFile(const std::filesystem::path& settingsFile) {
    const settings::IniFile file(settingsFile);
    return AccessCode(QString::fromStdString(settings::accessCodeSha256(file)));
}

bool AccessCode::matches(const QString& text) const {
    if (sha256Hex_.isEmpty()) return text == QString::fromLatin1(settings::Defaults::AccessCode);
    // Hashes the text's UTF-8 bytes, so non-ASCII text matches only a digest taken of its UTF-8
    // form.
    const QByteArray digest = QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex();
    return QString::fromLatin1(digest) == sha256Hex_;
}

}  // namespace zrk::gui
