#pragma once

#include <QString>
#include <array>

namespace core {

// The version text of four numbers (major, minor, release, build): "2.3.0.0".
QString versionText(const std::array<quint16, 4>& version);

// Whether other names a newer version than own. Both texts must pass the check of the version
// number: with every "." removed, the text is a 32-bit signed decimal integer (leading blanks
// and tabs and a sign allowed, nothing after the digits). own is checked first, then other; a
// text that fails throws core::Error("\"<text without dots>\" is an invalid integer").
// The versions are then compared field by field as numbers (missing fields count as 0), so
// 2.10.0.0 and 3.0 are newer than 2.3.0.0, and 2.2.10.0 is older.
bool isNewerVersion(const QString& other, const QString& own);

// The newer-version offer: a question (caption "Informação:", Yes and No, No the default)
// naming own after "Este exe: " and other after " - Atual: ". On Yes the installer's address
// is handed to the browser. Returns whether the answer was Yes.
bool offerNewerVersion(const QString& own, const QString& other);
QString newerVersionOfferText(const QString& own, const QString& other);

}  // namespace core
