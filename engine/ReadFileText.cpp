#include "ReadFileText.h"
