#include "tests/app/core/state/counter_face.h"
