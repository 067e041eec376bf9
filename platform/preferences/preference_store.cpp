#include "platform/preferences/preference_store.h"

#include <algorithm>
#include <functional>
#include <map>
#include <stdexcept>

#include "platform/app_support_dir/app_support_dir.h"
#include "platform/channels/standard_codec.h"
#include "platform/preferences/preference_file.h"

namespace vennari::platform {
namespace {

using preferences::Bytes;
using Entries = std::map<std::string, PreferenceValue>;

// File headers: a magic word and a format version. The encrypted store authenticates its
// header with the content, so a file cannot be passed off as another version.
const Bytes kPlainHeader = {'V', 'N', 'P', 'F', 1};
const Bytes kSealedHeader = {'V', 'N', 'E', 'P', 1};

Bytes encodeEntries(const Entries& entries) {
    channels::EncodableMap map;
    for (const auto& [key, value] : entries)
        map.emplace(PreferenceValue(key), value);
    return channels::StandardMessageCodec::encode(PreferenceValue(std::move(map)));
}

std::optional<Entries> decodeEntries(const Bytes& bytes) {
    auto decoded = channels::StandardMessageCodec::decode(bytes);
    if (!decoded)
        return std::nullopt;
    const auto* map = decoded.value->getIf<channels::EncodableMap>();
    if (!map)
        return std::nullopt;
    Entries entries;
    for (const auto& [key, value] : *map) {
        const auto* name = key.getIf<std::string>();
        if (!name || value.isNull())
            return std::nullopt;
        entries.emplace(*name, value);
    }
    return entries;
}

bool startsWith(const Bytes& bytes, const Bytes& header) {
    return bytes.size() >= header.size() && std::equal(header.begin(), header.end(), bytes.begin());
}

// One store over one file; `Format` turns the entries into the file's bytes and back.
class FilePreferenceStore final : public PreferenceStore {
public:
    struct Format {
        std::function<Bytes(const Bytes& encoded)> wrap;
        std::function<std::optional<Bytes>(const Bytes& file)> unwrap;
    };

    FilePreferenceStore(std::string path, Format format, UnreadableFile onUnreadable)
        : _path(std::move(path)), _format(std::move(format)) {
        const auto file = preferences::readFile(_path);
        if (!file)
            return;
        std::optional<Entries> entries;
        if (auto content = _format.unwrap(*file))
            entries = decodeEntries(*content);
        if (entries) {
            _entries = std::move(*entries);
        } else if (onUnreadable == UnreadableFile::fail) {
            throw PreferenceError("the preference file " + _path + " cannot be read");
        }
    }

    std::optional<PreferenceValue> get(const std::string& key) const override {
        auto found = _entries.find(key);
        if (found == _entries.end())
            return std::nullopt;
        return found->second;
    }

    void set(const std::string& key, PreferenceValue value) override {
        if (value.isNull())
            throw PreferenceError("a preference cannot hold null: " + key);
        Entries next = _entries;
        next[key] = std::move(value);
        commit(std::move(next));
    }

    void remove(const std::string& key) override {
        if (!_entries.count(key))
            return;
        Entries next = _entries;
        next.erase(key);
        commit(std::move(next));
    }

    std::vector<std::string> keys() const override {
        std::vector<std::string> names;
        for (const auto& entry : _entries)
            names.push_back(entry.first);
        return names;
    }

private:
    // The file first: memory changes only once the new content is on disk.
    void commit(Entries next) {
        preferences::replaceFile(_path, _format.wrap(encodeEntries(next)));
        _entries = std::move(next);
    }

    std::string _path;
    Format _format;
    Entries _entries;
};

}  // namespace

std::optional<std::string> getString(const PreferenceStore& store, const std::string& key) {
    auto value = store.get(key);
    if (!value)
        return std::nullopt;
    if (const auto* text = value->getIf<std::string>())
        return *text;
    throw PreferenceError("the preference " + key + " is not a text");
}

std::optional<std::vector<std::string>> getStringList(const PreferenceStore& store,
                                                      const std::string& key) {
    auto value = store.get(key);
    if (!value)
        return std::nullopt;
    const auto* list = value->getIf<channels::EncodableList>();
    if (!list)
        throw PreferenceError("the preference " + key + " is not a list of texts");
    std::vector<std::string> texts;
    for (const auto& item : *list) {
        const auto* text = item.getIf<std::string>();
        if (!text)
            throw PreferenceError("the preference " + key + " is not a list of texts");
        texts.push_back(*text);
    }
    return texts;
}

PreferenceValue stringList(const std::vector<std::string>& texts) {
    channels::EncodableList list;
    for (const auto& text : texts)
        list.emplace_back(text);
    return PreferenceValue(std::move(list));
}

std::unique_ptr<PreferenceStore> openPlainPreferences(const std::string& path,
                                                      UnreadableFile onUnreadable) {
    FilePreferenceStore::Format format{
        [](const Bytes& encoded) {
            Bytes file = kPlainHeader;
            file.insert(file.end(), encoded.begin(), encoded.end());
            return file;
        },
        [](const Bytes& file) -> std::optional<Bytes> {
            if (!startsWith(file, kPlainHeader))
                return std::nullopt;
            return Bytes(file.begin() + ptrdiff_t(kPlainHeader.size()), file.end());
        }};
    return std::make_unique<FilePreferenceStore>(path, std::move(format), onUnreadable);
}

std::unique_ptr<PreferenceStore> openAppPreferences() {
    return openPlainPreferences(appSupportDir().path() + "/preferences.bin");
}

std::unique_ptr<PreferenceStore> openEncryptedPreferences(const std::string& path,
                                                          const std::string& key,
                                                          UnreadableFile onUnreadable) {
    if (key.size() != preferences::kKeyBytes)
        throw std::invalid_argument("the preference key must be 16 bytes");
    FilePreferenceStore::Format format{
        [key](const Bytes& encoded) {
            Bytes file = kSealedHeader;
            const Bytes sealed = preferences::seal(key, encoded, kSealedHeader);
            file.insert(file.end(), sealed.begin(), sealed.end());
            return file;
        },
        [key](const Bytes& file) -> std::optional<Bytes> {
            if (!startsWith(file, kSealedHeader))
                return std::nullopt;
            return preferences::unseal(
                key, Bytes(file.begin() + ptrdiff_t(kSealedHeader.size()), file.end()),
                kSealedHeader);
        }};
    return std::make_unique<FilePreferenceStore>(path, std::move(format), onUnreadable);
}

}  // namespace vennari::platform

namespace vennari::platform {

PreferenceStore* sharedAppPreferences(std::string* error) {
    static std::string failure;
    static std::unique_ptr<PreferenceStore> store = [] {
        try {
            return openAppPreferences();
        } catch (const std::exception& e) {
            failure = e.what();
            return std::unique_ptr<PreferenceStore>();
        }
    }();
    if (!store && error)
        *error = failure;
    return store.get();
}

}  // namespace vennari::platform
