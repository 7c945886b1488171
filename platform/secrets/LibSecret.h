#pragma once

// glib's headers name a member `signals`, which Qt defines as a keyword. Qt's headers come first
// in every source of ours (the shared precompiled header), so libsecret is read with the keyword
// set aside.
//
// The calls by D-Bus object path (a search for paths alone, the decoding of a secret the service
// sent) are marked subject to change, and are used all the same: they spare a read the item
// proxies, and their round trips, that it has no use for.
#ifndef SECRET_API_SUBJECT_TO_CHANGE
#define SECRET_API_SUBJECT_TO_CHANGE
#endif
#pragma push_macro("signals")
#undef signals
#include <libsecret/secret.h>
#pragma pop_macro("signals")
