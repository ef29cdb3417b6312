/* Declares greet for hello.c; it returns nothing, so callers get no status. */
void greet(const char* who);
