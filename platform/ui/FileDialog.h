#pragma once
// CFileDialog: the file-open (or save) dialog, shown through the modal seam. Patterns match
// file names without regard to case ("*.HEX" shows fw.hex).

#include <cstdint>
#include <string>
#include <vector>

class CWnd;

struct FileFilter {
    std::string description; // "Config files *.hex"
    std::string patterns;    // "*.HEX", several separated by ';'
};

// What the seam is asked to show.
struct FileDialogRequest {
    bool bOpenFileDialog = true;
    std::string defaultExt;  // added to a typed name that has no extension
    std::string fileName;    // initial file name
    std::uint32_t flags = 0; // OFN_ flags
    std::vector<FileFilter> filters;
    int filterIndex = 1; // 1-based, the filter selected at the start
};

class CFileDialog {
public:
    // lpszFilter: pairs separated by '|', ended by "||" ("Text|*.txt|All|*.*||"), or null.
    CFileDialog(bool bOpenFileDialog, const char* lpszDefExt = nullptr,
                const char* lpszFileName = nullptr, std::uint32_t dwFlags = 0,
                const char* lpszFilter = nullptr, CWnd* pParentWnd = nullptr,
                std::uint32_t dwSize = 0, bool bVistaStyle = true);

    // The filter list as a double-NUL-ended list of pairs ("Text\0*.txt\0All\0*.*\0\0").
    void SetFilterList(const char* lpstrFilter);
    void SetFilters(std::vector<FileFilter> filters);
    void SetFilterIndex(int nFilterIndex) { m_request.filterIndex = nFilterIndex; }
    const FileDialogRequest& GetRequest() const { return m_request; }

    // IDOK with the chosen path, or IDCANCEL.
    std::intptr_t DoModal();
    std::string GetPathName() const { return m_strPathName; }

private:
    FileDialogRequest m_request;
    CWnd* m_pParentWnd;
    std::string m_strPathName;
};

// Parses "A|a|B|b||" into pairs (a trailing odd entry is dropped).
std::vector<FileFilter> ParseBarFilter(const char* lpszFilter);
// A filter as Qt's file dialog takes it, matching without regard to case:
// {"Config files *.hex", "*.HEX"} gives "Config files *.hex (*.[hH][eE][xX])"; "*.*" matches
// every name, with or without a dot.
std::string ToQtNameFilter(const FileFilter& filter);
// The name with defaultExt appended when it has no extension of its own.
std::string WithDefaultExtension(const std::string& path, const std::string& defaultExt);
