// A host app that only includes the installed public headers and links the installed shared library:
// it builds entities, reads a message dictionary and gets the library's errors back.
#include <palvero/Palvero.hpp>
#include <palvero/model/TextMessage.hpp>

#include <cstdio>

int main() {
    using palvero::Palvero;
    if (Palvero::isInitialised()) return 1;

    const auto message =
        std::make_shared<palvero::TextMessage>("bob", "Hello!", Palvero::ReceiverType::user);
    if (message->text() != "Hello!") return 2;

    const palvero::Json dictionary = {{"id", "7"},
                                      {"sender", "alice"},
                                      {"receiver", "bob"},
                                      {"receiverType", "user"},
                                      {"category", "message"},
                                      {"type", "text"},
                                      {"data", {{"text", "Hi"}}}};
    const auto read = Palvero::processMessage(dictionary);
    const auto text = std::dynamic_pointer_cast<palvero::TextMessage>(read.value);
    if (!read.ok() || !text || text->id() != 7 || text->text() != "Hi") return 3;

    const auto bad = Palvero::processMessage(palvero::Json{{"category", "message"}, {"type", 5}});
    if (bad.ok()) return 4;

    std::puts("consumer: linked palvero and read a message");
    return 0;
}
