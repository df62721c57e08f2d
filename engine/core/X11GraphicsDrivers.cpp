#include "engine/core/X11GraphicsDrivers.h"

#include <dlfcn.h>
#include <link.h>

#include <string>
#include <string_view>
#include <vector>

// The leak check's entry point: defined only where a LeakSanitizer runtime is part of the program
// (AddressSanitizer builds), null everywhere else.
extern "C" __attribute__((weak)) void __lsan_do_leak_check();

void keepGraphicsDriversLoadedForLeakCheck()
{
    if (!__lsan_do_leak_check)
        return;
    std::vector<std::string> drivers;
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* found) {
            if (std::string_view(info->dlpi_name).ends_with("_dri.so"))
                static_cast<std::vector<std::string>*>(found)->emplace_back(info->dlpi_name);
            return 0;
        },
        &drivers);
    // Opened again outside the walk, which holds the loader's lock. The handles are never closed:
    // RTLD_NODELETE keeps each driver mapped past the display's own dlclose.
    for (const std::string& driver : drivers)
        dlopen(driver.c_str(), RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);
}
