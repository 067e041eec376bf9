#include "app/features/contacts/data/contact_form_request.h"

namespace vennari {

Json ContactFormRequest::toExtra() const {
    Json extra = Json::object();
    extra["routeSource"] = routeSource;
    if (contact)
        extra["contact"] = contact->toJson();
    if (phoneNumber)
        extra["phoneNumber"] = *phoneNumber;
    return extra;
}

ContactFormRequest ContactFormRequest::fromExtra(const Json& extra) {
    ContactFormRequest request;
    if (!extra.is_object())
        return request;
    if (const auto it = extra.find("routeSource"); it != extra.end() && it->is_string())
        request.routeSource = it->get<std::string>();
    if (const auto it = extra.find("contact"); it != extra.end() && it->is_object())
        request.contact = Contact::fromJson(*it);
    if (const auto it = extra.find("phoneNumber"); it != extra.end() && it->is_string())
        request.phoneNumber = it->get<std::string>();
    return request;
}

}  // namespace vennari
