#pragma once
// The literal texts of the three string tables, from which the fill copies the rows.
#include <cstddef>
#include <span>

struct LangTextRow {
    const wchar_t* en;  // language 0
    const wchar_t* zh;  // language 1; kAsEnglish for the English text
};

inline constexpr const wchar_t* kAsEnglish = nullptr;

inline constexpr std::size_t kUiTextRowCount = 21;
inline constexpr std::size_t kTestTextRowCount = 117;
inline constexpr std::size_t kReportTextRowCount = 66;

// Row i of the span is row i of the table.
std::span<const LangTextRow> UiTextRows();
std::span<const LangTextRow> TestTextRows();
std::span<const LangTextRow> ReportTextRows();
