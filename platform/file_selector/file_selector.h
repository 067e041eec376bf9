// Choosing files and folders through the desktop's own file dialogs: open one or more files,
// save a file under a suggested name, choose a folder. UI thread; asynchronous: each request
// answers once, on the UI thread, when the user closes the dialog. A request still open when
// its selector is destroyed never answers.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vennari::platform {

// A named group of file-name extensions offered as one choice ("Zip archives", {"zip"}).
// Extensions carry no dot.
struct FileFilter {
    std::string label;
    std::vector<std::string> extensions;
};

struct OpenFilesOptions {
    std::string title;
    std::string initialFolder;  // empty: the dialog's own choice
    std::vector<FileFilter> filters;
    bool multiple = false;
};

struct SaveFileOptions {
    std::string title;
    std::string initialFolder;
    std::string suggestedName;
    std::vector<FileFilter> filters;
};

struct ChooseFolderOptions {
    std::string title;
    std::string initialFolder;
};

// Absolute local paths the user chose; none and no error when they cancelled.
struct FileSelection {
    std::vector<std::string> paths;
    std::string error;  // why no dialog could be shown or read, for the log and the user
    bool cancelled() const { return paths.empty() && error.empty(); }
};

class FileSelector {
public:
    using Answer = std::function<void(FileSelection)>;
    virtual ~FileSelector() = default;
    virtual void openFiles(OpenFilesOptions options, Answer answer) = 0;
    virtual void saveFile(SaveFileOptions options, Answer answer) = 0;
    virtual void chooseFolder(ChooseFolderOptions options, Answer answer) = 0;
};

// The desktop's dialogs: the file chooser portal over the session bus on Linux, the common
// item dialogs on Windows (modal to the active window, so there the answer comes when the
// dialog closes, before the call returns).
std::unique_ptr<FileSelector> createFileSelector();

}  // namespace vennari::platform
