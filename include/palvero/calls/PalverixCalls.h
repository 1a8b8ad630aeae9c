/*
 * The whole interface between palvero and the calls library (PalverixCalls) that a host app may ship
 * beside it. The calls library runs the media and draws the call view; palvero loads it at run time,
 * asks its one entry symbol for the table below and reaches it through nothing else.
 *
 * Objects are made by class name ("CallingEvents", "PalveroRTCViewBuilder", "PalveroRTCView") and are
 * sent messages by name ("setAppID:", "startSession", ...) with one tagged value. Dictionaries and
 * arrays cross as JSON text. Events ("RTCEventOnCallEnded:", ...) are delivered to a registered
 * function with the event's argument as JSON text.
 *
 * Plain C, so that the calls library can be built with any compiler and language.
 */
#ifndef PALVERO_CALLS_PALVERIXCALLS_H
#define PALVERO_CALLS_PALVERIXCALLS_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/// The version of this interface. A calls library serves the table of exactly this version.
#define PALVERIX_CALLS_INTERFACE_VERSION 1u

/// The name of the one symbol a calls library exports, of type palverix_calls_entry_fn.
#define PALVERIX_CALLS_ENTRY_SYMBOL "palverix_calls_entry"

/// The status of a table function: done.
#define PALVERIX_OK 0
/// The status of a table function: the class, message, property or event is not known.
#define PALVERIX_UNKNOWN 1
/// The status of a table function: the value does not fit the message (wrong kind, bad JSON).
#define PALVERIX_BAD_VALUE 2

/// An object of the calls library: an event source, a view builder or a view. Opaque to palvero.
typedef struct palverix_object palverix_object;

/// The kind of the one value a message carries.
typedef enum palverix_value_kind {
    PALVERIX_VALUE_NONE = 0,   ///< no value ("startSession", "muteAudio", ...)
    PALVERIX_VALUE_TEXT = 1,   ///< UTF-8 text in `text` ("setAppID:", "setAudioMode:", ...)
    PALVERIX_VALUE_BOOL = 2,   ///< 0 or 1 in `boolean` ("setIsInitiator:", ...)
    PALVERIX_VALUE_JSON = 3,   ///< a dictionary or an array as UTF-8 JSON text in `text` ("setRtcUser:", ...)
    PALVERIX_VALUE_VIEW = 4,   ///< the host app's view handle in `view` ("setView:")
    PALVERIX_VALUE_OBJECT = 5  ///< another object of the calls library in `object` ("initWithBuilder:")
} palverix_value_kind;

/// One tagged message value. Only the member that `kind` names is read; texts are NUL-terminated
/// and valid only for the duration of the call.
typedef struct palverix_value {
    palverix_value_kind kind;  ///< which member holds the value
    int boolean;               ///< PALVERIX_VALUE_BOOL: 0 false, 1 true
    const char* text;          ///< PALVERIX_VALUE_TEXT and PALVERIX_VALUE_JSON
    void* view;                ///< PALVERIX_VALUE_VIEW: the host app's handle, passed through unchanged
    palverix_object* object;   ///< PALVERIX_VALUE_OBJECT
} palverix_value;

/// Receives an event's argument, or a reply, as UTF-8 JSON text; NULL for an event that carries
/// nothing ("RTCEventOnButtonPressed:", "RTCEventOnCallEnded:"). The text is valid only during the
/// call. It may be called on any thread of the calls library, also on several at once, and must
/// return quickly: palvero only copies the text and hands it to its own thread.
typedef void (*palverix_event_fn)(void* context, const char* json);

/// Frees a context that the calls library no longer needs.
typedef void (*palverix_release_fn)(void* context);

/// The table a calls library hands out. palvero calls its functions from one thread at a time (its
/// event-loop thread), never while it holds a lock of its own and never from inside a function it
/// gave to the calls library.
///
/// Contexts: a function that takes a context and a release function and answers PALVERIX_OK owns the
/// context from then on. It calls `release(context)` exactly once, after the last call of the function
/// it was given: when the event is registered again, when the reply has been delivered, or when the
/// object is released. A function that answers anything else leaves the context to the caller.
typedef struct palverix_calls_interface {
    /// PALVERIX_CALLS_INTERFACE_VERSION of the header the calls library was built with.
    uint32_t version;
    /// sizeof(palverix_calls_interface) of that header.
    uint32_t size;

    /// A new object of the named class, or NULL when the class is not known.
    palverix_object* (*make_object)(const char* class_name);

    /// Sends `object` the named message; `value` is NULL for a message without a value.
    int (*send_message)(palverix_object* object, const char* message, const palverix_value* value);

    /// Sends `object` a named message whose value is a reply function ("getAudioModes:"); the reply
    /// receives a JSON text (an array of dictionaries for "getAudioModes:"), at most once.
    int (*send_message_with_reply)(palverix_object* object, const char* message, palverix_event_fn reply,
                                   void* context, palverix_release_fn release);

    /// Copies the text of the named property ("region" of a builder) into `buffer` (at most
    /// `capacity` - 1 bytes, NUL-terminated when `capacity` > 0) and answers its full length in bytes,
    /// or -1 when the property is not known.
    int64_t (*read_text)(palverix_object* object, const char* property, char* buffer, size_t capacity);

    /// Registers `handler` for the named event of a "CallingEvents" object ("RTCEventOnLeft:", ...),
    /// replacing an earlier registration of that event.
    int (*register_event)(palverix_object* object, const char* event, palverix_event_fn handler,
                          void* context, palverix_release_fn release);

    /// Lets go of an object made by make_object: its session ends, its registrations are released.
    /// Neither this object nor its contexts are used afterwards.
    void (*release_object)(palverix_object* object);
} palverix_calls_interface;

/// The entry symbol's type: the table of interface `version`, or NULL when the calls library does not
/// serve that version. The table lives as long as the calls library stays loaded.
typedef const palverix_calls_interface* (*palverix_calls_entry_fn)(uint32_t version);

#ifdef __cplusplus
}
#endif

#endif /* PALVERO_CALLS_PALVERIXCALLS_H */
