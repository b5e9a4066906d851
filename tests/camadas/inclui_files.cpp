// Compiled with the tasks layer include root: must fail (files is a higher layer).
#include "files/DataArquivo.h"
