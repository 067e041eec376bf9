// The common item dialogs (IFileOpenDialog, IFileSaveDialog). They are modal to the active
// window and run their own message loop, so the answer comes when the dialog closes.
#include <windows.h>
#include <shobjidl.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/file_selector/file_selector.h"

namespace vennari::platform {
namespace {

std::wstring toWide(const std::string& text) {
    int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0);
    std::wstring out(size_t(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), out.data(), size);
    return out;
}

std::string toUtf8(const wchar_t* text) {
    int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (size <= 1)
        return {};
    std::string out(size_t(size - 1), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
    return out;
}

std::string failure(const char* step, HRESULT result) {
    char code[16];
    wsprintfA(code, "0x%08lX", static_cast<unsigned long>(result));
    return std::string("no file dialog could be shown: ") + step + " failed (" + code + ")";
}

template <class T>
struct Released {
    T* item = nullptr;
    ~Released() {
        if (item)
            item->Release();
    }
};

// COM for this thread as long as a dialog is open; the thread may already have it.
struct ComScope {
    HRESULT result = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    ~ComScope() {
        if (SUCCEEDED(result))
            CoUninitialize();
    }
    bool usable() const { return SUCCEEDED(result) || result == RPC_E_CHANGED_MODE; }
};

// The dialog keeps pointers into these until it is shown, so they outlive the call.
struct FilterSpecs {
    std::vector<std::wstring> names, patterns;
    std::vector<COMDLG_FILTERSPEC> specs;
    explicit FilterSpecs(const std::vector<FileFilter>& filters) {
        for (const auto& filter : filters) {
            std::wstring pattern;
            for (const auto& extension : filter.extensions)
                pattern += (pattern.empty() ? L"*." : L";*.") + toWide(extension);
            names.push_back(toWide(filter.label));
            patterns.push_back(pattern);
        }
        for (size_t i = 0; i < names.size(); ++i)
            specs.push_back({names[i].c_str(), patterns[i].c_str()});
    }
};

std::string pathOf(IShellItem* item) {
    PWSTR path = nullptr;
    if (FAILED(item->GetDisplayName(SIGDN_FILESYSPATH, &path)) || !path)
        return {};
    std::string out = toUtf8(path);
    CoTaskMemFree(path);
    return out;
}

void prepare(IFileDialog* dialog, const std::string& title, const std::string& folder,
             const FilterSpecs& filters) {
    if (!title.empty())
        dialog->SetTitle(toWide(title).c_str());
    if (!filters.specs.empty())
        dialog->SetFileTypes(UINT(filters.specs.size()), filters.specs.data());
    if (!folder.empty()) {
        Released<IShellItem> start;
        if (SUCCEEDED(SHCreateItemFromParsingName(toWide(folder).c_str(), nullptr,
                                                  IID_PPV_ARGS(&start.item))))
            dialog->SetFolder(start.item);
    }
}

FileSelection runOpen(const std::string& title, const std::string& folder,
                      const std::vector<FileFilter>& filterList, FILEOPENDIALOGOPTIONS extra) {
    ComScope com;
    if (!com.usable())
        return {{}, failure("CoInitializeEx", com.result)};
    Released<IFileOpenDialog> dialog;
    HRESULT result = CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER,
                                      IID_PPV_ARGS(&dialog.item));
    if (FAILED(result))
        return {{}, failure("CoCreateInstance", result)};
    FILEOPENDIALOGOPTIONS flags = 0;
    dialog.item->GetOptions(&flags);
    dialog.item->SetOptions(flags | FOS_FORCEFILESYSTEM | extra);
    FilterSpecs filters(filterList);
    prepare(dialog.item, title, folder, filters);
    result = dialog.item->Show(GetActiveWindow());
    if (result == HRESULT_FROM_WIN32(ERROR_CANCELLED))
        return {};
    if (FAILED(result))
        return {{}, failure("Show", result)};
    Released<IShellItemArray> items;
    if (FAILED(dialog.item->GetResults(&items.item)))
        return {{}, "the file dialog returned no file"};
    DWORD count = 0;
    items.item->GetCount(&count);
    FileSelection selection;
    for (DWORD i = 0; i < count; ++i) {
        Released<IShellItem> item;
        if (SUCCEEDED(items.item->GetItemAt(i, &item.item))) {
            auto path = pathOf(item.item);
            if (!path.empty())
                selection.paths.push_back(std::move(path));
        }
    }
    if (selection.paths.empty())
        selection.error = "the file dialog returned no local file";
    return selection;
}

FileSelection runSave(const SaveFileOptions& options) {
    ComScope com;
    if (!com.usable())
        return {{}, failure("CoInitializeEx", com.result)};
    Released<IFileSaveDialog> dialog;
    HRESULT result = CoCreateInstance(CLSID_FileSaveDialog, nullptr, CLSCTX_INPROC_SERVER,
                                      IID_PPV_ARGS(&dialog.item));
    if (FAILED(result))
        return {{}, failure("CoCreateInstance", result)};
    FILEOPENDIALOGOPTIONS flags = 0;
    dialog.item->GetOptions(&flags);
    dialog.item->SetOptions(flags | FOS_FORCEFILESYSTEM | FOS_OVERWRITEPROMPT);
    FilterSpecs filters(options.filters);
    prepare(dialog.item, options.title, options.initialFolder, filters);
    if (!options.suggestedName.empty())
        dialog.item->SetFileName(toWide(options.suggestedName).c_str());
    if (!options.filters.empty() && !options.filters.front().extensions.empty())
        dialog.item->SetDefaultExtension(
            toWide(options.filters.front().extensions.front()).c_str());
    result = dialog.item->Show(GetActiveWindow());
    if (result == HRESULT_FROM_WIN32(ERROR_CANCELLED))
        return {};
    if (FAILED(result))
        return {{}, failure("Show", result)};
    Released<IShellItem> item;
    if (FAILED(dialog.item->GetResult(&item.item)))
        return {{}, "the file dialog returned no file"};
    auto path = pathOf(item.item);
    if (path.empty())
        return {{}, "the file dialog returned no local file"};
    return {{std::move(path)}, {}};
}

class CommonDialogFileSelector final : public FileSelector {
public:
    void openFiles(OpenFilesOptions options, Answer answer) override {
        answer(runOpen(
            options.title, options.initialFolder, options.filters,
            options.multiple ? FOS_ALLOWMULTISELECT | FOS_FILEMUSTEXIST : FOS_FILEMUSTEXIST));
    }
    void saveFile(SaveFileOptions options, Answer answer) override { answer(runSave(options)); }
    void chooseFolder(ChooseFolderOptions options, Answer answer) override {
        answer(runOpen(options.title, options.initialFolder, {}, FOS_PICKFOLDERS));
    }
};

}  // namespace

std::unique_ptr<FileSelector> createFileSelector() {
    return std::make_unique<CommonDialogFileSelector>();
}

}  // namespace vennari::platform
