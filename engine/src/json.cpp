// The one copy of the JSON code that the rest of the program links to (see corvane/json.h).
#define CORVANE_JSON_DEFINE_TEMPLATES
#include <corvane/json.h>

CORVANE_JSON_TEMPLATES()
