// The facade's extension family: the questions answered from the extension list of the service's
// settings, and the call of an extension's own endpoint.
#include "config/ServiceValues.hpp"
#include "facade/SessionSteps.hpp"
#include "model/JsonHelpers.hpp"
#include "palvero/Palvero.hpp"
#include "rest/ApiConnection.hpp"

namespace palvero {

namespace {

using detail::orNoop;

PalveroException invalidExtension() {
    return PalveroException(
        "ERROR_INVALID_EXTENSION",
        "The provided extension cannot be null or empty. Please provide a valid extension.");
}

PalveroException extensionNotFound() {
    return PalveroException("ERROR_EXTENSION_NOT_FOUND", "The provided extension could not be found.");
}

// What the settings say of one extension id: whether a list is held, and the first entry with that id.
struct ListedExtension {
    bool listHeld = false;
    std::optional<PVExtension> entry;
};

ListedExtension findExtension(const std::string& extensionId) {
    return detail::facadeState().read([&](const detail::FacadeValues& v) {
        ListedExtension found;
        if (!v.extensionList) return found;
        found.listHeld = true;
        for (const auto& extension : *v.extensionList) {
            if (extension.id == extensionId) {
                found.entry = PVExtension{extension.id, extension.name};
                break;
            }
        }
        return found;
    });
}

detail::HTTPMethod restMethod(Palvero::HTTPMethod method) {
    switch (method) {
        case Palvero::HTTPMethod::get:
            return detail::HTTPMethod::get;
        case Palvero::HTTPMethod::post:
            return detail::HTTPMethod::post;
        case Palvero::HTTPMethod::put:
            return detail::HTTPMethod::put;
        case Palvero::HTTPMethod::delete_:
            return detail::HTTPMethod::delete_;
        case Palvero::HTTPMethod::patch:
            return detail::HTTPMethod::patch;
    }
    return detail::HTTPMethod::get;
}

}  // namespace

void Palvero::isExtensionEnabled(const std::string& extensionId, const BoolCallback& onSuccess,
                                 const ErrorCallback& onError) {
    if (extensionId.empty()) {
        if (onError) onError(invalidExtension());
        return;
    }
    // Being listed is what counts: the entry's own "enabled" is not consulted.
    const auto found = findExtension(extensionId);
    if (!found.listHeld) {
        if (onError) onError(extensionNotFound());
        return;
    }
    if (onSuccess) onSuccess(found.entry.has_value());
}

void Palvero::getExtensionDetails(const std::string& extensionId, const ExtensionDetailsCallback& onSuccess,
                                  const ErrorCallback& onError) {
    if (extensionId.empty()) {
        if (onError) onError(invalidExtension());
        return;
    }
    const auto found = findExtension(extensionId);
    if (!found.entry) {
        if (onError) onError(extensionNotFound());
        return;
    }
    if (onSuccess) onSuccess(*found.entry);
}

void Palvero::callExtension(const std::string& slug, HTTPMethod type, const std::string& endPoint,
                            const std::optional<Json>& body, const ExtensionReplyCallback& onSuccess,
                            const OptionalErrorCallback& onError) {
    // The host and path travel with this request, so calls from several threads cannot swap them.
    detail::ApiConnection::callExtension(
        slug, restMethod(type), endPoint, body,
        [onSuccess = orNoop(onSuccess), onError = orNoop(onError)](std::optional<std::string> data,
                                                                   std::optional<PalveroException> error) {
            if (!data) {
                onError(error);
                return;
            }
            auto reply = detail::parseResponseData(*data);
            if (reply.value && reply.value->is_object())
                onSuccess(*reply.value);
            else
                onError(reply.error);
        });
}

}  // namespace palvero
