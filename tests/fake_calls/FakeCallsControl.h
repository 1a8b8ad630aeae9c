/*
 * The test controls of the fake calls library: what it recorded, how many of its objects live, the
 * audio modes it answers, and events fired as the real calls library would fire them. Tests find
 * these functions with dlsym in the same loaded file that palvero uses.
 */
#ifndef PALVERO_TESTS_FAKE_CALLS_CONTROL_H
#define PALVERO_TESTS_FAKE_CALLS_CONTROL_H

#ifdef __cplusplus
extern "C" {
#endif

/** Empties the record and the canned audio modes; ids count from 1 again when no object lives. */
typedef void (*fake_calls_reset_fn)(void);
/** The record as a JSON array text, to be freed with fake_calls_free. Each entry has "op" ("new",
 *  "send", "register", "reply", "release", "unknown", "bad"), "class", "id" and, where it applies,
 *  "message" and "value" (text, Boolean, parsed JSON, {"view": n} or {"object": id}). */
typedef char* (*fake_calls_log_fn)(void);
typedef void (*fake_calls_free_fn)(char* text);
/** The number of objects made and not yet released. */
typedef int (*fake_calls_live_objects_fn)(void);
/** The JSON array text that "getAudioModes:" answers (default "[]"). */
typedef void (*fake_calls_set_audio_modes_fn)(const char* json);
/** Makes make_object refuse `class_name` from now on, as a calls library without it would (NULL:
 *  refuse none). fake_calls_reset refuses none again. */
typedef void (*fake_calls_refuse_class_fn)(const char* class_name);
/** Fires `event` with `json` (NULL: no argument) on every live event source that registered it,
 *  on this thread or, when `from_other_thread` is not 0, on a thread of its own that it waits for.
 *  Answers how many handlers it called. */
typedef int (*fake_calls_fire_fn)(const char* event, const char* json, int from_other_thread);

#ifdef __cplusplus
}
#endif

#endif
