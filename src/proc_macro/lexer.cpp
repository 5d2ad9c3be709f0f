#include "lexer.h"
