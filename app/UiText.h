#pragma once
// Between the program's wide texts and Qt's strings.
#include <QString>
#include <string>

inline QString ToQString(const std::wstring& text) { return QString::fromStdWString(text); }
inline std::wstring ToWString(const QString& text) { return text.toStdWString(); }
