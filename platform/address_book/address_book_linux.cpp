// Evolution Data Server's personal address book through libebook. Every step is one of
// libebook's asynchronous calls; their callbacks run on the GLib main context of the UI thread,
// which Qt's event loop runs, so nothing blocks and no thread is added. A read in flight holds a
// cancellable that the address book cancels when it goes; a cancelled read never answers.
#include <libebook/libebook.h>

#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/address_book/address_book.h"

namespace vennari::platform {
namespace {

std::string textOf(const char* text) {
    return text ? std::string(text) : std::string();
}

// The vCard TYPE parameters of an attribute, upper-cased.
std::vector<std::string> typesOf(EVCardAttribute* attribute) {
    std::vector<std::string> types;
    GList* values = e_vcard_attribute_get_param(attribute, EVC_TYPE);
    for (GList* item = values; item; item = item->next) {
        std::string type = textOf(static_cast<const char*>(item->data));
        for (char& c : type)
            c = char(g_ascii_toupper(c));
        types.push_back(std::move(type));
    }
    return types;
}

bool has(const std::vector<std::string>& types, const char* type) {
    for (const auto& t : types)
        if (t == type)
            return true;
    return false;
}

std::string phoneLabel(EVCardAttribute* attribute) {
    const auto types = typesOf(attribute);
    if (has(types, "CELL"))
        return "mobile";
    if (has(types, "X-EVOLUTION-PRIMARY") || has(types, "PREF"))
        return "main";
    if (has(types, "WORK"))
        return "work";
    if (has(types, "HOME"))
        return "home";
    return "other";
}

std::string postalLabel(EVCardAttribute* attribute) {
    const auto types = typesOf(attribute);
    if (has(types, "HOME"))
        return "home";
    if (has(types, "WORK"))
        return "work";
    return "other";
}

// The n-th value of a structured attribute (ADR, ORG); empty when it has fewer.
std::string partOf(EVCardAttribute* attribute, guint n) {
    GList* values = e_vcard_attribute_get_values(attribute);
    GList* item = g_list_nth(values, n);
    return item ? textOf(static_cast<const char*>(item->data)) : std::string();
}

AddressBookContact contactOf(EContact* contact) {
    AddressBookContact out;
    out.id = textOf(static_cast<const char*>(e_contact_get_const(contact, E_CONTACT_UID)));
    out.displayName =
        textOf(static_cast<const char*>(e_contact_get_const(contact, E_CONTACT_FULL_NAME)));
    out.firstName =
        textOf(static_cast<const char*>(e_contact_get_const(contact, E_CONTACT_GIVEN_NAME)));
    out.lastName =
        textOf(static_cast<const char*>(e_contact_get_const(contact, E_CONTACT_FAMILY_NAME)));
    EVCard* card = E_VCARD(contact);
    for (GList* item = e_vcard_get_attributes(card); item; item = item->next) {
        auto* attribute = static_cast<EVCardAttribute*>(item->data);
        const std::string name = textOf(e_vcard_attribute_get_name(attribute));
        if (g_ascii_strcasecmp(name.c_str(), EVC_TEL) == 0) {
            out.phones.push_back({partOf(attribute, 0), phoneLabel(attribute)});
        } else if (g_ascii_strcasecmp(name.c_str(), EVC_EMAIL) == 0) {
            out.emails.push_back(partOf(attribute, 0));
        } else if (g_ascii_strcasecmp(name.c_str(), EVC_ADR) == 0) {
            // ADR: post box; extended; street; locality; region; postal code; country.
            AddressBookPostal postal;
            postal.label = postalLabel(attribute);
            postal.street = partOf(attribute, 2);
            postal.city = partOf(attribute, 3);
            postal.postalCode = partOf(attribute, 5);
            std::string full;
            for (guint n : {2u, 3u, 4u, 5u, 6u}) {
                const std::string part = partOf(attribute, n);
                if (!part.empty())
                    full += (full.empty() ? "" : ", ") + part;
            }
            postal.fullAddress = std::move(full);
            out.addresses.push_back(std::move(postal));
        } else if (g_ascii_strcasecmp(name.c_str(), EVC_ORG) == 0) {
            out.organizations.push_back({partOf(attribute, 0), partOf(attribute, 1)});
        }
    }
    return out;
}

// One read from start to answer; it frees itself at its end.
// The cancellables of an address book's open reads, each with a reference of the book's; shared
// with the reads, so a finished read gives its back whether or not the book is still there.
using OpenReads = std::shared_ptr<std::set<GCancellable*>>;

struct Read {
    AddressBook::Answer answer;
    GCancellable* cancellable = nullptr;
    OpenReads open;
    ESourceRegistry* registry = nullptr;
    EClient* client = nullptr;

    ~Read() {
        if (client)
            g_object_unref(client);
        if (registry)
            g_object_unref(registry);
        g_object_unref(cancellable);
    }
    // Ends the read: answers unless the address book went, then frees it.
    void finish(AddressBookRead result) {
        if (open->erase(cancellable) != 0)
            g_object_unref(cancellable);
        if (!g_cancellable_is_cancelled(cancellable))
            answer(std::move(result));
        delete this;
    }
    void fail(const char* step, GError* error) {
        AddressBookRead result;
        result.error = std::string("the address book could not be read: ") + step +
                       (error && error->message ? std::string(": ") + error->message : "");
        if (error)
            g_error_free(error);
        finish(std::move(result));
    }
};

void onContacts(GObject* source, GAsyncResult* result, gpointer data) {
    auto* read = static_cast<Read*>(data);
    GSList* contacts = nullptr;
    GError* error = nullptr;
    if (!e_book_client_get_contacts_finish(E_BOOK_CLIENT(source), result, &contacts, &error)) {
        read->fail("listing its contacts", error);
        return;
    }
    AddressBookRead answer;
    for (GSList* item = contacts; item; item = item->next)
        answer.contacts.push_back(contactOf(E_CONTACT(item->data)));
    g_slist_free_full(contacts, g_object_unref);
    sortByDisplayName(answer.contacts);
    read->finish(std::move(answer));
}

void onConnected(GObject*, GAsyncResult* result, gpointer data) {
    auto* read = static_cast<Read*>(data);
    GError* error = nullptr;
    read->client = e_book_client_connect_finish(result, &error);
    if (!read->client) {
        read->fail("opening it", error);
        return;
    }
    EBookQuery* query = e_book_query_any_field_contains("");
    gchar* sexp = e_book_query_to_string(query);
    e_book_query_unref(query);
    e_book_client_get_contacts(E_BOOK_CLIENT(read->client), sexp, read->cancellable, onContacts,
                               read);
    g_free(sexp);
}

void onRegistry(GObject*, GAsyncResult* result, gpointer data) {
    auto* read = static_cast<Read*>(data);
    GError* error = nullptr;
    read->registry = e_source_registry_new_finish(result, &error);
    if (!read->registry) {
        read->fail("finding it", error);
        return;
    }
    ESource* book = e_source_registry_ref_builtin_address_book(read->registry);
    if (!book) {
        read->fail("finding it", nullptr);
        return;
    }
    // No photos: the import never shows them.
    e_book_client_connect(book, 30, read->cancellable, onConnected, read);
    g_object_unref(book);
}

class EdsAddressBook final : public AddressBook {
public:
    ~EdsAddressBook() override {
        const auto open = std::move(*_open);
        _open->clear();
        for (GCancellable* pending : open) {
            g_cancellable_cancel(pending);
            g_object_unref(pending);
        }
    }
    void readAll(Answer answer) override {
        auto* read = new Read;
        read->answer = std::move(answer);
        read->cancellable = g_cancellable_new();
        read->open = _open;
        _open->insert(G_CANCELLABLE(g_object_ref(read->cancellable)));
        e_source_registry_new(read->cancellable, onRegistry, read);
    }

private:
    OpenReads _open = std::make_shared<std::set<GCancellable*>>();
};

}  // namespace

std::unique_ptr<AddressBook> createAddressBook() {
    return std::make_unique<EdsAddressBook>();
}

}  // namespace vennari::platform
