#pragma once

// glib's headers name a member `signals`, which Qt defines as a keyword. Qt's headers come first
// in every source of ours (the shared precompiled header), so libsecret is read with the keyword
// set aside.
#pragma push_macro("signals")
#undef signals
#include <libsecret/secret.h>
#pragma pop_macro("signals")
