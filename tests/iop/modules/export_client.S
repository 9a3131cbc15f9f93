/* The client's import of the library export_library.c registers. */
#include "imports.inc"

        import_table testlib
        import scale_and_add, 4
        import_end
