// Compiled with the tasks layer include root: must build (data is a lower layer).
#include "data/Sql.h"
