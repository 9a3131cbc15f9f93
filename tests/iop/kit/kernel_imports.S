# The kernel library functions the test modules call.
#include "imports.inc"

        import_table sysmem
        import AllocSysMemory, 4
        import FreeSysMemory, 5
        import_end

        import_table loadcore
        import RegisterLibraryEntries, 6
        import_end

        import_table stdio
        import printf, 4
        import puts, 7
        import_end

        import_table sysclib
        import memcpy, 12
        import memset, 14
        import sprintf, 19
        import strcpy, 23
        import strlen, 27
        import_end

        import_table intrman
        import RegisterIntrHandler, 4
        import EnableIntr, 6
        import_end

        import_table thbase
        import CreateThread, 4
        import StartThread, 6
        import DelayThread, 33
        import_end

        import_table vblank
        import WaitVblankStart, 4
        import_end

        import_table sifcmd
        import sceSifSendCmd, 12
        import sceSifInitRpc, 14
        import sceSifRegisterRpc, 17
        import sceSifSetRpcQueue, 19
        import sceSifRpcLoop, 22
        import_end
