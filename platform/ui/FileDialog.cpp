/*
 * Gathers the file name, extension, flags and filters into one request, which DoModal hands to the
 * modal host before completing the chosen path. Filters come from a bar-separated text, a
 * NUL-separated list or ready pairs, and each setter replaces the whole list, so it has to run
 * before DoModal. ToQtNameFilter turns one such pair into Qt's form.
 */
#include "platform/ui/FileDialog.h"

#include "platform/ui/Constants.h"
#include "platform/ui/ModalHost.h"

#include <cctype>
#include <cstring>
#include <filesystem>

namespace {
constexpr char BAR = '|';
constexpr const char* ALL_FILES = "*.*";
constexpr const char* ANY_NAME = "*";
} // namespace

CFileDialog::CFileDialog(bool bOpenFileDialog, const char* lpszDefExt, const char* lpszFileName,
                         std::uint32_t dwFlags, const char* lpszFilter, CWnd* pParentWnd,
                         std::uint32_t /*dwSize*/, bool /*bVistaStyle*/)
    : m_pParentWnd(pParentWnd) {
    m_request.bOpenFileDialog = bOpenFileDialog;
    m_request.defaultExt = lpszDefExt != nullptr ? lpszDefExt : "";
    m_request.fileName = lpszFileName != nullptr ? lpszFileName : "";
    m_request.flags = dwFlags;
    m_request.filters = ParseBarFilter(lpszFilter);
}

// Walks string by string until it meets an empty one, so the list needs its second NUL: without it
// the walk would run past the end. Null gives no filters.
void CFileDialog::SetFilterList(const char* lpstrFilter) {
    std::vector<FileFilter> filters;
    const char* p = lpstrFilter;
    while (p != nullptr && *p != '\0') {
        FileFilter filter;
        filter.description = p;
        p += std::strlen(p) + 1;
        if (*p == '\0') {
            // A description with no patterns after it is dropped.
            break;
        }
        filter.patterns = p;
        p += std::strlen(p) + 1;
        filters.push_back(std::move(filter));
    }
    m_request.filters = std::move(filters);
}

void CFileDialog::SetFilters(std::vector<FileFilter> filters) {
    m_request.filters = std::move(filters);
}

std::intptr_t CFileDialog::DoModal() {
    std::string path;
    if (!OpenModalHost().OpenFile(m_pParentWnd, m_request, path)) {
        // On cancel the path of an earlier run stays as it was.
        return IDCANCEL;
    }
    m_strPathName = WithDefaultExtension(path, m_request.defaultExt);
    return IDOK;
}

std::vector<FileFilter> ParseBarFilter(const char* lpszFilter) {
    std::vector<FileFilter> filters;
    if (lpszFilter == nullptr) {
        return filters;
    }
    std::vector<std::string> parts;
    std::string part;
    for (const char* p = lpszFilter; *p != '\0'; ++p) {
        if (*p == BAR) {
            parts.push_back(part);
            part.clear();
        } else {
            part += *p;
        }
    }
    // Text after the last bar counts too, so "A|a" without a closing bar still gives a pair.
    if (!part.empty()) {
        parts.push_back(part);
    }
    // "A|a|B|b||" splits into five parts; the empty fifth has no partner, so the loop stops after
    // two pairs.
    for (std::size_t i = 0; i + 1 < parts.size(); i += 2) {
        if (parts[i].empty()) {
            break; // the "||" that ends the list
        }
        filters.push_back(FileFilter{parts[i], parts[i + 1]});
    }
    return filters;
}

std::string ToQtNameFilter(const FileFilter& filter) {
    std::string patterns;
    std::string pattern;
    // Moves the collected pattern, without its outer spaces, to the result; a blank one between
    // two semicolons adds nothing.
    auto flush = [&] {
        std::size_t begin = pattern.find_first_not_of(' ');
        std::size_t end = pattern.find_last_not_of(' ');
        if (begin != std::string::npos) {
            const std::string trimmed = pattern.substr(begin, end - begin + 1);
            if (!patterns.empty()) {
                patterns += ' ';
            }
            if (trimmed == ALL_FILES) {
                patterns += ANY_NAME; // every name, with or without a dot
            } else {
                for (const char c : trimmed) {
                    // isalpha is undefined for negative values, which a plain char may hold.
                    const auto u = static_cast<unsigned char>(c);
                    if (std::isalpha(u) != 0) {
                        patterns += '[';
                        patterns += static_cast<char>(std::tolower(u));
                        patterns += static_cast<char>(std::toupper(u));
                        patterns += ']';
                    } else {
                        patterns += c;
                    }
                }
            }
        }
        pattern.clear();
    };
    for (const char c : filter.patterns) {
        if (c == ';') {
            flush();
        } else {
            pattern += c;
        }
    }
    // The last pattern has no semicolon behind it to trigger this.
    flush();
    return filter.description + " (" + patterns + ")";
}

std::string WithDefaultExtension(const std::string& path, const std::string& defaultExt) {
    if (defaultExt.empty() || path.empty()) {
        return path;
    }
    const std::filesystem::path file(path);
    std::error_code error;
    // A name without an extension that already exists is kept, so such a file can still be chosen.
    // The error code keeps exists from throwing; a failed check counts as not there. With "txt",
    // "report" becomes "report.txt" while "data.v2" stays.
    if (file.has_extension() || std::filesystem::exists(file, error)) {
        return path;
    }
    return path + "." + defaultExt;
}
