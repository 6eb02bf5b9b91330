// The language definition of a form.
#include "platform/ui/zlngdefi.h"
