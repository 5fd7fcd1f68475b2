// Tavrel on the virtual board: the registry keeps every Register call in order.
#include "tavrel.h"

#include "vboard/board.h"

extern "C" PLATFORM_API uint32_t WINAPI Register(ItemInfoCallback info, ItemStatusCallback get,
                                                 ItemStatusCallback set) {
    vboard::Board::get().registry.add({info, get, set});
    return 1;
}
