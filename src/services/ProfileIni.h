#pragma once
// INI text ("profile strings") read and edited the way the system's profile routines do, on the raw bytes: an
// edit changes only the line of the key it writes (or adds one), and every other byte stays as it was —
// comments, other sections, CR LF or LF line ends, code page 950 text, backslashes.
#include <QByteArray>
#include <optional>

namespace ProfileIni {

// The value of `key` in the first section named `section` (both compared without regard to ASCII case), with
// the blanks around it and one pair of enclosing quotes removed. Nothing when the section or the key is missing.
std::optional<QByteArray> Value(const QByteArray& text, const QByteArray& section, const QByteArray& key);

// The text with the line "key=value" in that section: the key's first line there is replaced (keeping its line
// end); a missing key is added after the section's last non-blank line; a missing section is added at the end.
// New lines take the file's own line end (CR LF when it has none). Line breaks in the value are dropped, so a
// value can never add lines of its own.
QByteArray SetValue(const QByteArray& text, const QByteArray& section, const QByteArray& key, QByteArray value);

} // namespace ProfileIni
