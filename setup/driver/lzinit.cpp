// The compression library's start-up check.
#include "package/package.h"
#include "driver/driver.h"
#include "base/messages.h"
#include <lzo/lzoconf.h>

int lzInit()
{
    // The sizes this build was compiled with must match the library's.
    if (__lzo_init_v2(0x1040, (int)sizeof(short), (int)sizeof(int), (int)sizeof(long),
                      (int)sizeof(lzo_uint32_t), (int)sizeof(lzo_uint), (int)lzo_sizeof_dict_t,
                      (int)sizeof(char*), (int)sizeof(lzo_voidp), (int)sizeof(lzo_callback_t)) == LZO_E_OK)
        return 1;
    ReportError("lzInit() failed!");
    return 0;
}
