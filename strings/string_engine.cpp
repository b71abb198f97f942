// The string engine: descriptor pool, main and conventional string spaces, storage and
// temporary lists, assignment, concatenation, comparison and numeric variable storage.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "errors/errors.h"
#include "frame/frame.h"
#include "strings/private/string_engine_state.h"
#include "strings/strings.h"

StringEngineState string_engine;
BasicString* string_shared_empty = nullptr;
BasicString* string_shared_space = nullptr;
void (*string_field_unbind_hook)(BasicString* s) = nullptr;

namespace {

// Text pointer of empty strings that have no storage of their own (never written).
uint8_t empty_text[1];

// Moves between texts that may overlap (a destination growing in place over a temporary
// source after it). Up to kShortMove bytes every byte is loaded before any is stored, in
// a few fixed-size moves instead of a library call.
inline constexpr size_t kShortMove = 128;

[[gnu::always_inline]] inline void move_short(uint8_t* to, const uint8_t* from, size_t bytes) {
    using Block = uint8_t __attribute__((vector_size(16)));
    auto load = [](const uint8_t* p) {
        Block b;
        std::memcpy(&b, p, 16);
        return b;
    };
    auto store = [](uint8_t* p, Block b) { std::memcpy(p, &b, 16); };
    if (bytes > 64) {
        // Four blocks from the front and four ending at the last byte (they may overlap).
        const Block a0 = load(from), a1 = load(from + 16), a2 = load(from + 32), a3 = load(from + 48);
        const uint8_t* end = from + bytes;
        const Block b0 = load(end - 64), b1 = load(end - 48), b2 = load(end - 32), b3 = load(end - 16);
        uint8_t* to_end = to + bytes;
        store(to, a0);
        store(to + 16, a1);
        store(to + 32, a2);
        store(to + 48, a3);
        store(to_end - 64, b0);
        store(to_end - 48, b1);
        store(to_end - 32, b2);
        store(to_end - 16, b3);
    } else if (bytes > 32) {
        const Block a0 = load(from), a1 = load(from + 16);
        const Block b0 = load(from + bytes - 32), b1 = load(from + bytes - 16);
        store(to, a0);
        store(to + 16, a1);
        store(to + bytes - 32, b0);
        store(to + bytes - 16, b1);
    } else if (bytes > 16) {
        const Block head = load(from), tail = load(from + bytes - 16);
        store(to, head);
        store(to + bytes - 16, tail);
    } else if (bytes >= 8) {
        uint64_t head, tail;
        std::memcpy(&head, from, 8);
        std::memcpy(&tail, from + bytes - 8, 8);
        std::memcpy(to, &head, 8);
        std::memcpy(to + bytes - 8, &tail, 8);
    } else if (bytes >= 4) {
        uint32_t head, tail;
        std::memcpy(&head, from, 4);
        std::memcpy(&tail, from + bytes - 4, 4);
        std::memcpy(to, &head, 4);
        std::memcpy(to + bytes - 4, &tail, 4);
    } else if (bytes > 0) {
        const uint8_t first = from[0], middle = from[bytes / 2], last = from[bytes - 1];
        to[0] = first;
        to[bytes / 2] = middle;
        to[bytes - 1] = last;
    }
}

// Copies between texts that do not overlap. Most strings of a program are short: those
// are copied with a few fixed-size moves instead of a library call.
inline void copy_text(uint8_t* to, const uint8_t* from, size_t bytes) {
    if (bytes > kShortMove) {
        std::memcpy(to, from, bytes);
    } else {
        move_short(to, from, bytes);
    }
}

// ---------------------------------------------------------------- descriptor pool

// Growth paths are kept out of line so the common paths stay small enough to inline.
[[gnu::noinline]] BasicString* descriptor_take_from_block() {
    DescriptorPool& pool = string_engine.pool;
    if (pool.block_count == 0 || pool.next_in_block == kDescriptorBlockSize) {
        if (pool.block_count == pool.block_capacity) {
            const int32_t capacity = pool.block_capacity == 0 ? 16 : pool.block_capacity * 2;
            auto* blocks = static_cast<BasicString**>(std::realloc(pool.blocks, sizeof(BasicString*) * capacity));
            if (blocks == nullptr) string_critical(kCriticalDescriptorPool);
            pool.blocks = blocks;
            pool.block_capacity = capacity;
        }
        auto* block = static_cast<BasicString*>(std::calloc(kDescriptorBlockSize, sizeof(BasicString)));
        if (block == nullptr) string_critical(kCriticalDescriptorPool);
        pool.blocks[pool.block_count++] = block;
        pool.next_in_block = 0;
    }
    return &pool.blocks[pool.block_count - 1][pool.next_in_block++];
}

inline BasicString* descriptor_take() {
    DescriptorPool& pool = string_engine.pool;
    if (pool.free_count == 0) return descriptor_take_from_block();
    BasicString* d = pool.free_stack[--pool.free_count];
    *d = BasicString{};
    return d;
}

[[gnu::noinline]] void free_stack_grow() {
    DescriptorPool& pool = string_engine.pool;
    const int32_t capacity = pool.free_capacity * 2;
    auto* stack = static_cast<BasicString**>(std::realloc(pool.free_stack, sizeof(BasicString*) * capacity));
    if (stack == nullptr) string_critical(kCriticalDescriptorPool);
    pool.free_stack = stack;
    pool.free_capacity = capacity;
}

inline void descriptor_recycle(BasicString* d) {
    DescriptorPool& pool = string_engine.pool;
    if (pool.free_count == pool.free_capacity) free_stack_grow();
    pool.free_stack[pool.free_count++] = d;
}

// ---------------------------------------------------------------- lists

bool list_allocate(StorageList& list, int32_t capacity) {
    list.slots = static_cast<BasicString**>(std::malloc(sizeof(BasicString*) * (static_cast<size_t>(capacity) + 1)));
    list.count = 0;
    list.capacity = capacity;
    return list.slots != nullptr;
}

// Moves the live slots down over the dead ones and doubles the capacity when the list
// is still at least half full.
[[gnu::noinline]] void list_squeeze(StorageList& list, int32_t error_number) {
    int32_t live = 0;
    for (int32_t i = 0; i < list.count; ++i) {
        BasicString* s = list.slots[i];
        if (s == kDeadSlot) continue;
        list.slots[live] = s;
        s->storage_index = live;
        ++live;
    }
    list.count = live;
    if (live >= list.capacity / 2) {
        const int32_t capacity = list.capacity * 2;
        auto* slots = static_cast<BasicString**>(std::realloc(list.slots, sizeof(BasicString*) * (static_cast<size_t>(capacity) + 1)));
        if (slots == nullptr) string_critical(error_number);
        list.slots = slots;
        list.capacity = capacity;
    }
}

inline void list_append(StorageList& list, BasicString* s, int32_t error_number) {
    if (list.count > list.capacity) list_squeeze(list, error_number);
    list.slots[list.count] = s;
    s->storage_index = list.count;
    ++list.count;
}

[[gnu::noinline]] void temporaries_grow() {
    TemporaryList& temps = string_engine.temporaries;
    const int32_t capacity = temps.capacity * 2;
    auto* slots = static_cast<BasicString**>(std::realloc(temps.slots, sizeof(BasicString*) * (static_cast<size_t>(capacity) + 1)));
    if (slots == nullptr) string_critical(kCriticalTemporaryList);
    temps.slots = slots;
    temps.capacity = capacity;
}

inline void temporary_register(BasicString* s) {
    TemporaryList& temps = string_engine.temporaries;
    if (temps.count > temps.capacity) temporaries_grow();
    temps.slots[temps.count] = s;
    s->temporary_index = temps.count;
    s->is_temporary = 1;
    ++temps.count;
}

// Takes a string out of the temporary list; the count drops over trailing dead slots.
// Slots from the count up are never read, so the newest temporary (the usual one) needs
// no dead mark of its own.
inline void temporary_unregister(BasicString* s) {
    TemporaryList& temps = string_engine.temporaries;
    const int32_t index = s->temporary_index;
    if (index == 0) return;
    s->temporary_index = 0;
    if (index != temps.count - 1) {
        temps.slots[index] = kDeadSlot;
        return;
    }
    int32_t count = index;
    while (count > 1 && temps.slots[count - 1] == kDeadSlot) --count;
    temps.count = count;
}

// ---------------------------------------------------------------- segment records

void segment_record_write(BasicString* s) {
    if (s->segment_record == nullptr) return;
    const auto length = static_cast<uint16_t>(s->length);
    const auto offset = static_cast<uint16_t>(s->text - string_engine.conventional.base);
    std::memcpy(s->segment_record, &length, 2);
    std::memcpy(s->segment_record + 2, &offset, 2);
}

// Gives s a 4-byte record below the conventional top (reusing a freed one first).
void segment_record_take(BasicString* s, int32_t error_number) {
    ConventionalStringSpace& conv = string_engine.conventional;
    uint32_t offset;
    if (conv.free_record_count > 0) {
        offset = conv.free_records[--conv.free_record_count];
    } else {
        if (conv.top < conv.used + 4) string_critical(error_number);
        conv.top -= 4;
        offset = conv.top;
    }
    s->segment_record = conv.base + offset;
    s->segment_record_offset = static_cast<uint16_t>(offset);
    segment_record_write(s);
}

void segment_record_release(BasicString* s) {
    if (s->segment_record == nullptr) return;
    ConventionalStringSpace& conv = string_engine.conventional;
    std::memset(s->segment_record, 0, 4);
    if (conv.free_record_count < kMaxSegmentRecords) conv.free_records[conv.free_record_count++] = s->segment_record_offset;
    s->segment_record = nullptr;
    s->segment_record_offset = 0;
}

// ---------------------------------------------------------------- compaction

// Size the main space takes for a given need: the need plus a quarter, and never less
// than twice what is live, so compaction stays rare; a whole number of pages, and never
// below the start-up size.
size_t main_space_size_for(size_t used, size_t need) {
    constexpr size_t kPage = 4096;
    const size_t wanted = std::max(need, 2 * used);
    const size_t size = (wanted + wanted / 4 + kPage - 1) / kPage * kPage;
    return std::max(size, kInitialStringSpaceSize);
}

// Moves the main space to storage of a new size (contents up to `used` kept) and rebases
// every live string. Returns false when no storage of that size can be had.
bool main_resize(size_t new_size) {
    MainStringSpace& space = string_engine.main;
    const auto old_base = reinterpret_cast<uintptr_t>(space.base);
    auto* new_base = static_cast<uint8_t*>(std::realloc(space.base, new_size));
    if (new_base == nullptr) return false;
    space.base = new_base;
    space.size = new_size;
    if (reinterpret_cast<uintptr_t>(new_base) == old_base) return true;
    for (int32_t i = 0; i < space.list.count; ++i) {
        BasicString* s = space.list.slots[i];
        if (s != kDeadSlot) s->text = new_base + (reinterpret_cast<uintptr_t>(s->text) - old_base);
    }
    return true;
}

// Moves main-space strings down over gaps of more than the spare size, then sizes the
// space from what is live: it grows when the request does not fit or more than half of
// it is live, and gives memory back when it is far larger than needed.
// False when the space had to grow and no storage of the new size could be had (the
// strings are compacted all the same).
bool main_compact_fits(size_t extra_bytes) {
    MainStringSpace& space = string_engine.main;
    uint8_t* cursor = space.base;
    space.used = 0;
    for (int32_t i = 0; i < space.list.count; ++i) {
        BasicString* s = space.list.slots[i];
        if (s == kDeadSlot) continue;
        if (s->text > cursor + kStringSpareBytes) {
            std::memmove(cursor, s->text, static_cast<size_t>(s->length));
            s->text = cursor;
        }
        cursor = s->text + s->length;
        space.used = static_cast<size_t>(cursor - space.base);
    }
    const size_t need = space.used + extra_bytes + kStringSpareBytes;
    const size_t fitting = main_space_size_for(space.used, need);
    if (need > space.size || 2 * space.used > space.size) {
        // Growing in place where the allocator can (large blocks are remapped, not
        // copied), so the old and the new space are not both held at once. When the
        // roomy size cannot be had, the bare need may still fit.
        if (main_resize(fitting)) return true;
        return need <= space.size || main_resize(need);
    }
    if (space.size > 2 * fitting) main_resize(fitting);  // a failed shrink keeps the larger space
    return true;
}

void main_compact(size_t extra_bytes) {
    if (!main_compact_fits(extra_bytes)) string_critical(kCriticalStringSpace);
}

// Packs the conventional strings tightly from the first string offset upward.
void conventional_compact(uint32_t extra_bytes) {
    ConventionalStringSpace& conv = string_engine.conventional;
    uint8_t* cursor = conv.base + kConventionalFirstOffset;
    for (int32_t i = 0; i < conv.list.count; ++i) {
        BasicString* s = conv.list.slots[i];
        if (s == kDeadSlot) continue;
        if (s->text != cursor) {
            std::memmove(cursor, s->text, static_cast<size_t>(s->length));
            s->text = cursor;
            segment_record_write(s);
        }
        cursor += s->length;
    }
    conv.used = static_cast<uint32_t>(cursor - conv.base);
    if (static_cast<uint64_t>(conv.used) + extra_bytes > conv.top) string_critical(kCriticalConventionalFull);
}

// ---------------------------------------------------------------- freeing

void detach_field(BasicString* s) {
    if (s->field_binding == nullptr) return;
    if (string_field_unbind_hook != nullptr) string_field_unbind_hook(s);
    s->field_binding = nullptr;
}

// Frees a string already taken out of the temporary list.
void free_unregistered(BasicString* s) {
    // The two flags are tested apart: a literal made a moment ago has them written by
    // separate stores, and one read spanning both would wait for those to land.
    if (s->is_literal) {
        segment_record_release(s);
        descriptor_recycle(s);
        return;
    }
    if (s->is_external) {
        segment_record_release(s);
        descriptor_recycle(s);
        return;
    }
    if (s->in_conventional_space) {
        StorageList& list = string_engine.conventional.list;
        list.slots[s->storage_index] = kDeadSlot;
        if (s->storage_index == list.count - 1) --list.count;
        segment_record_release(s);
        descriptor_recycle(s);
        return;
    }
    MainStringSpace& space = string_engine.main;
    StorageList& list = space.list;
    list.slots[s->storage_index] = kDeadSlot;
    while (list.count > 0 && list.slots[list.count - 1] == kDeadSlot) --list.count;
    if (list.count == 0) {
        space.used = 0;
    } else {
        const BasicString* last = list.slots[list.count - 1];
        const size_t end = static_cast<size_t>(last->text - space.base) + static_cast<size_t>(last->length) + kStringSpareBytes;
        space.used = std::min(end, space.size);
    }
    descriptor_recycle(s);
}

// ---------------------------------------------------------------- assignment helpers

// Frees a literal: nothing of its own is held but its descriptor.
inline void release_literal(BasicString* s) {
    detach_field(s);
    temporary_unregister(s);
    segment_record_release(s);
    descriptor_recycle(s);
}

// Frees a consumed temporary operand; literals, the usual right operand of a +, take the
// short way.
inline void free_operand(BasicString* s) {
    if (s->is_literal) {
        release_literal(s);
    } else {
        string_free(s);
    }
}

// Where a string's space keeps its list, its used offset and its end.
struct SpaceView {
    StorageList* list;
    uint8_t* base;
    uint8_t* end;
    bool conventional;
};

SpaceView space_of(const BasicString* s) {
    if (s->in_conventional_space) {
        ConventionalStringSpace& conv = string_engine.conventional;
        return {&conv.list, conv.base, conv.base + conv.top, true};
    }
    MainStringSpace& space = string_engine.main;
    return {&space.list, space.base, space.base + space.size, false};
}

void space_set_used(const SpaceView& view, const uint8_t* position) {
    if (view.conventional) {
        string_engine.conventional.used = static_cast<uint32_t>(position - view.base);
    } else {
        string_engine.main.used = static_cast<size_t>(position - view.base);
    }
}

[[gnu::always_inline]] inline void move_text(uint8_t* to, const uint8_t* from, size_t bytes) {
    if (bytes > kShortMove) {
        std::memmove(to, from, bytes);
    } else {
        move_short(to, from, bytes);
    }
}

void copy_into(BasicString* destination, const BasicString* source) {
    if (source->length > 0) move_text(destination->text, source->text, static_cast<size_t>(source->length));
    destination->length = source->length;
}

// Gives the destination fresh room at the top of its space and copies the source there.
void relocate(BasicString* destination, const BasicString* source, bool has_slot) {
    const auto length = static_cast<uint32_t>(source->length);
    if (destination->in_conventional_space) {
        ConventionalStringSpace& conv = string_engine.conventional;
        if (has_slot) conv.list.slots[destination->storage_index] = kDeadSlot;
        if (static_cast<uint64_t>(conv.used) + length > conv.top) conventional_compact(length);
        list_append(conv.list, destination, kCriticalConventionalList);
        destination->text = conv.base + conv.used;
        conv.used += length;
    } else {
        MainStringSpace& space = string_engine.main;
        if (has_slot) space.list.slots[destination->storage_index] = kDeadSlot;
        if (space.used + length > space.size) main_compact(length);
        list_append(space.list, destination, kCriticalMainList);
        destination->text = space.base + space.used;
        space.used += length;
    }
    // The source is read only now: compaction may have moved it.
    copy_text(destination->text, source->text, length);
    destination->length = source->length;
}

// Copies a longer value into the destination, growing it in place when the bytes after
// it are free, else relocating it.
void assign_growing(BasicString* destination, const BasicString* source) {
    const SpaceView view = space_of(destination);
    StorageList& list = *view.list;
    uint8_t* new_end = destination->text + source->length;
    const int32_t index = destination->storage_index;

    if (index == list.count - 1) {
        if (new_end <= view.end) {
            copy_into(destination, source);
            space_set_used(view, new_end);
            return;
        }
        relocate(destination, source, true);
        return;
    }
    for (int32_t i = index + 1; i < list.count; ++i) {
        const BasicString* next = list.slots[i];
        if (next == kDeadSlot || (next == source && source->is_temporary)) continue;
        if (next->text >= new_end) {
            copy_into(destination, source);
            return;
        }
        relocate(destination, source, true);
        return;
    }
    list.count = index + 1;
    if (new_end <= view.end) {
        copy_into(destination, source);
        space_set_used(view, new_end);
        return;
    }
    relocate(destination, source, true);
}

bool same_space(const BasicString* a, const BasicString* b) {
    return (a->in_conventional_space != 0) == (b->in_conventional_space != 0);
}

int32_t truth(bool value) { return value ? -1 : 0; }

// Unsigned byte order; a proper prefix sorts first.
int compare_bytes(const BasicString* left, const BasicString* right) {
    const int32_t common = std::min(left->length, right->length);
    if (common > 0) {
        const int order = std::memcmp(left->text, right->text, static_cast<size_t>(common));
        if (order != 0) return order;
    }
    return (left->length > right->length) - (left->length < right->length);
}

// Storage from an earlier initialisation that outside code may still point into
// (descriptors, string text, variable cells). Start-up initialises once; only a test
// that starts the engine again retires storage, which stays readable instead of freed.
struct RetiredStorage {
    void** blocks;
    int32_t count;
    int32_t capacity;
};
RetiredStorage retired_storage;

void retire(void* block) {
    if (block == nullptr) return;
    RetiredStorage& r = retired_storage;
    if (r.count == r.capacity) {
        const int32_t capacity = r.capacity == 0 ? 64 : r.capacity * 2;
        auto* blocks = static_cast<void**>(std::realloc(r.blocks, sizeof(void*) * capacity));
        if (blocks == nullptr) string_critical(kCriticalDescriptorPool);
        r.blocks = blocks;
        r.capacity = capacity;
    }
    r.blocks[r.count++] = block;
}

void engine_retire_all() {
    StringEngineState& e = string_engine;
    for (int32_t i = 0; i < e.pool.block_count; ++i) retire(e.pool.blocks[i]);
    retire(e.main.base);
    for (int32_t i = 0; i < e.variables.chunk_count; ++i) retire(e.variables.chunks[i]);
    std::free(e.pool.blocks);
    std::free(e.pool.free_stack);
    std::free(e.main.list.slots);
    std::free(e.conventional.list.slots);
    std::free(e.temporaries.slots);
    std::free(e.variables.chunks);
}

uint8_t* variable_chunk_new(size_t size) {
    VariableStorage& vars = string_engine.variables;
    if (vars.chunk_count == vars.chunk_capacity) {
        const int32_t capacity = vars.chunk_capacity == 0 ? 8 : vars.chunk_capacity * 2;
        auto* chunks = static_cast<uint8_t**>(std::realloc(vars.chunks, sizeof(uint8_t*) * capacity));
        if (chunks == nullptr) return nullptr;
        vars.chunks = chunks;
        vars.chunk_capacity = capacity;
    }
    auto* chunk = static_cast<uint8_t*>(std::calloc(1, size));
    if (chunk == nullptr) return nullptr;
    vars.chunks[vars.chunk_count++] = chunk;
    vars.chunk_start = chunk;
    vars.next = chunk;
    vars.end = chunk + size;
    vars.chunk_size = size;
    return chunk;
}

}  // namespace

[[noreturn]] void string_critical(int32_t error_number) {
    error_raise(error_number);
    // A critical error ends the process inside error_raise; this only guards against a
    // report path that returns.
    std::_Exit(0);
}

// ---------------------------------------------------------------- start-up

void string_engine_init() {
    StringEngineState& e = string_engine;
    if (e.initialised) engine_retire_all();
    e = StringEngineState{};

    e.pool.free_capacity = kInitialFreeStackCapacity;
    e.pool.free_stack = static_cast<BasicString**>(std::malloc(sizeof(BasicString*) * kInitialFreeStackCapacity));
    if (e.pool.free_stack == nullptr) string_critical(kCriticalDescriptorPool);
    e.pool.block_capacity = 16;
    e.pool.blocks = static_cast<BasicString**>(std::malloc(sizeof(BasicString*) * 16));
    if (e.pool.blocks == nullptr) string_critical(kCriticalDescriptorPool);
    e.pool.blocks[0] = static_cast<BasicString*>(std::calloc(kDescriptorBlockSize, sizeof(BasicString)));
    if (e.pool.blocks[0] == nullptr) string_critical(kCriticalDescriptorPool);
    e.pool.block_count = 1;

    if (!list_allocate(e.main.list, kInitialListCapacity)) string_critical(kCriticalMainList);
    if (!list_allocate(e.conventional.list, kInitialListCapacity)) string_critical(kCriticalConventionalList);
    e.temporaries.capacity = kInitialListCapacity;
    e.temporaries.slots = static_cast<BasicString**>(std::malloc(sizeof(BasicString*) * (kInitialListCapacity + 1)));
    if (e.temporaries.slots == nullptr) string_critical(kCriticalTemporaryList);
    e.temporaries.slots[0] = nullptr;
    e.temporaries.count = 1;

    e.main.size = kInitialStringSpaceSize;
    e.main.base = static_cast<uint8_t*>(std::malloc(kInitialStringSpaceSize));
    if (e.main.base == nullptr) string_critical(kCriticalStringSpace);

    // The emulated data segment starts out empty; its top 8 bytes stay reserved.
    e.conventional.base = EmulatedMemory + kDataSegmentBase;
    std::memset(e.conventional.base, 0, kDataSegmentSize);
    e.conventional.used = kConventionalFirstOffset;
    e.conventional.top = kConventionalTopAtStart;

    if (variable_chunk_new(kInitialVariableChunkSize) == nullptr) string_critical(kCriticalVariableStorage);
    e.initialised = true;

    string_shared_empty = string_new_conventional(0, false);
    string_shared_space = string_new_conventional(1, false);
    string_shared_space->text[0] = ' ';
}

// ---------------------------------------------------------------- creation

BasicString* string_new(int32_t length, bool temporary) {
    if (length < 0) length = 0;
    MainStringSpace& space = string_engine.main;
    const size_t room = static_cast<size_t>(length) + kStringSpareBytes;
    if (space.size < space.used + room) main_compact(room);
    BasicString* s = descriptor_take();
    s->text = space.base + space.used;
    s->length = length;
    space.used += room;
    list_append(space.list, s, kCriticalMainList);
    if (temporary) temporary_register(s);
    return s;
}

namespace {

// Fills a literal's descriptor and registers it as a temporary (the list has room).
inline BasicString* literal_fill(BasicString* s, const void* characters, int32_t length) {
    *s = BasicString{};
    if (characters == nullptr || length <= 0) {
        s->text = empty_text;
        s->length = 0;
    } else {
        // The literal is never written through this pointer.
        s->text = const_cast<uint8_t*>(static_cast<const uint8_t*>(characters));
        s->length = length;
    }
    TemporaryList& temps = string_engine.temporaries;
    temps.slots[temps.count] = s;
    s->temporary_index = temps.count;
    s->is_temporary = 1;
    ++temps.count;
    s->is_literal = 1;
    return s;
}

[[gnu::noinline]] BasicString* literal_new_growing(const void* characters, int32_t length) {
    BasicString* s = descriptor_take();
    TemporaryList& temps = string_engine.temporaries;
    if (temps.count > temps.capacity) temporaries_grow();
    return literal_fill(s, characters, length);
}

}  // namespace

BasicString* string_new_literal(const void* characters, int32_t length) {
    // Literals are made for nearly every statement: the usual case, a recycled descriptor
    // and room in the temporary list, calls nothing.
    DescriptorPool& pool = string_engine.pool;
    const TemporaryList& temps = string_engine.temporaries;
    if (pool.free_count == 0 || temps.count > temps.capacity) return literal_new_growing(characters, length);
    return literal_fill(pool.free_stack[--pool.free_count], characters, length);
}

BasicString* string_new_from_c(const char* text) {
    if (text == nullptr) return string_new_literal(nullptr, 0);
    return string_new_literal(text, static_cast<int32_t>(std::strlen(text)));
}

BasicString* string_new_conventional(int32_t length, bool temporary) {
    if (length < 0) length = 0;
    ConventionalStringSpace& conv = string_engine.conventional;
    BasicString* s = descriptor_take();
    s->length = length;
    if (static_cast<uint64_t>(conv.used) + static_cast<uint32_t>(length) > conv.top) {
        conventional_compact(static_cast<uint32_t>(length));
    }
    s->text = conv.base + conv.used;
    conv.used += static_cast<uint32_t>(length);
    s->in_conventional_space = 1;
    list_append(conv.list, s, kCriticalConventionalList);
    if (temporary) {
        temporary_register(s);
    } else {
        segment_record_take(s, kCriticalConventionalRecord);
    }
    return s;
}

BasicString* string_new_external(void* address, int32_t length, bool temporary) {
    BasicString* s = descriptor_take();
    s->text = address != nullptr ? static_cast<uint8_t*>(address) : empty_text;
    s->length = address != nullptr && length > 0 ? length : 0;
    s->is_external = 1;
    if (temporary) {
        temporary_register(s);
        return s;
    }
    const uint8_t* segment = string_engine.conventional.base;
    if (s->text > segment && s->text < segment + kDataSegmentSize) segment_record_take(s, kCriticalExternalRecord);
    return s;
}

BasicString* string_make_temporary(BasicString* s) {
    if (s != nullptr && s->temporary_index == 0) temporary_register(s);
    return s;
}

void string_free(BasicString* s) {
    if (s == nullptr) return;
    detach_field(s);
    temporary_unregister(s);
    free_unregistered(s);
}

// ---------------------------------------------------------------- assignment

namespace {

[[gnu::noinline]] BasicString* assign_general(BasicString* destination, BasicString* source) {
    // A literal's flag is read alone: the literal was made a moment ago, and one wide
    // read over several of its freshly written flags waits until those writes land.
    const bool source_literal = source->is_literal != 0;

    if (destination->is_external) {
        const int32_t copied = std::min(destination->length, source->length);
        if (copied > 0) std::memmove(destination->text, source->text, static_cast<size_t>(copied));
        if (source->length < destination->length) {
            std::memset(destination->text + copied, ' ', static_cast<size_t>(destination->length - copied));
        }
    } else if (destination->is_literal) {
        // A literal's text is never written: the destination gets room of its own.
        destination->is_literal = 0;
        destination->in_conventional_space = 0;
        relocate(destination, source, false);
    } else if (!source_literal && source->is_temporary && source->temporary_index != 0 && !source->is_external &&
               same_space(destination, source)) {
        // Take over the temporary's text: the destination moves into its list slot.
        StorageList& list = *space_of(destination).list;
        list.slots[destination->storage_index] = kDeadSlot;
        list.slots[source->storage_index] = destination;
        destination->storage_index = source->storage_index;
        destination->text = source->text;
        destination->length = source->length;
        detach_field(source);
        temporary_unregister(source);
        segment_record_release(source);
        descriptor_recycle(source);
        segment_record_write(destination);
        return destination;
    } else if (source->length <= destination->length) {
        copy_into(destination, source);
    } else {
        assign_growing(destination, source);
    }

    if (source->is_temporary) {
        if (source_literal) {
            release_literal(source);
        } else {
            string_free(source);
        }
    }
    segment_record_write(destination);
    return destination;
}

}  // namespace

BasicString* string_assign(BasicString* destination, BasicString* source) {
    if (destination == nullptr || source == nullptr || destination == source) return destination;
    // The most common assignment, a = "text" into a main-space variable, takes the same
    // steps as below without their general bookkeeping: the literal's characters go into
    // the room the variable has (or finds right after it as the last string of the
    // space), and the literal's descriptor is given back.
    // It calls nothing, so it costs no register saving: a literal with a FIELD binding or
    // a segment record, a full descriptor free stack, and every other case take the
    // general way.
    DescriptorPool& pool = string_engine.pool;
    if (source->is_literal && source->is_temporary && source->field_binding == nullptr &&
        source->segment_record == nullptr && static_cast<uint32_t>(source->length) <= kShortMove &&
        pool.free_count < pool.free_capacity && !destination->is_external && !destination->is_literal &&
        !destination->in_conventional_space) {
        MainStringSpace& space = string_engine.main;
        const int32_t length = source->length;
        uint8_t* new_end = destination->text + length;
        const bool fits = length <= destination->length;
        if (fits || (destination->storage_index == space.list.count - 1 && new_end <= space.base + space.size)) {
            move_short(destination->text, source->text, static_cast<size_t>(length));
            destination->length = length;
            if (!fits) space.used = static_cast<size_t>(new_end - space.base);
            temporary_unregister(source);
            pool.free_stack[pool.free_count++] = source;
            segment_record_write(destination);
            return destination;
        }
    }
    return assign_general(destination, source);
}

// ---------------------------------------------------------------- concatenation

BasicString* string_concat(BasicString* left, BasicString* right) {
    if (right == nullptr || right->length == 0) return left != nullptr ? left : string_new_literal(nullptr, 0);
    if (left == nullptr || left->length == 0) return right;
    const int64_t total = static_cast<int64_t>(left->length) + right->length;
    if (total > static_cast<int64_t>(kStringMaxLength)) string_critical(kCriticalStringSpace);
    MainStringSpace& space = string_engine.main;
    // A temporary on the left is consumed anyway, so its descriptor becomes the result
    // (still a temporary in the same slot) instead of a new one being made and the old
    // one freed. Literals and plain main-space temporaries qualify.
    const bool left_reusable = left->is_temporary && left->temporary_index != 0 && !left->is_external &&
                               !left->in_conventional_space && left->field_binding == nullptr;
    if (left_reusable && !left->is_literal) {
        // The result of the previous + of a chain is the last string of the space: it
        // grows in place when the room after it holds the right operand. Every other
        // string lies below it, so the right operand's text is not overwritten.
        const size_t left_offset = static_cast<size_t>(left->text - space.base);
        if (left->storage_index == space.list.count - 1 && left_offset + static_cast<size_t>(total) <= space.size) {
            copy_text(left->text + left->length, right->text, static_cast<size_t>(right->length));
            left->length = static_cast<int32_t>(total);
            space.used = std::max(space.used, left_offset + static_cast<size_t>(total));
            if (right != left && right->is_temporary) free_operand(right);
            return left;
        }
    } else if (left_reusable) {
        // A literal keeps its text where it is; the result gets new room as string_new
        // gives it, and the literal's characters are copied from their constant place.
        const uint8_t* left_text = left->text;
        const int32_t left_length = left->length;
        const int32_t right_length = right->length;
        const size_t room = static_cast<size_t>(total) + kStringSpareBytes;
        if (space.size < space.used + room) main_compact(room);
        // Read only now: compaction may have moved the right operand (not the literal).
        const uint8_t* right_text = right == left ? left_text : right->text;
        left->is_literal = 0;
        left->text = space.base + space.used;
        left->length = static_cast<int32_t>(total);
        space.used += room;
        list_append(space.list, left, kCriticalMainList);
        copy_text(left->text, left_text, static_cast<size_t>(left_length));
        copy_text(left->text + left_length, right_text, static_cast<size_t>(right_length));
        if (right != left && right->is_temporary) free_operand(right);
        return left;
    }
    BasicString* result = string_new(static_cast<int32_t>(total), true);
    // The operands are read only after the allocation, which may have moved them.
    copy_text(result->text, left->text, static_cast<size_t>(left->length));
    copy_text(result->text + left->length, right->text, static_cast<size_t>(right->length));
    if (left->is_temporary) free_operand(left);
    // The same temporary on both sides is freed once.
    if (right != left && right->is_temporary) free_operand(right);
    return result;
}

// ---------------------------------------------------------------- comparison

int32_t string_equal(const BasicString* left, const BasicString* right) {
    if (left->length != right->length) return 0;
    if (left->length == 0) return -1;
    return truth(std::memcmp(left->text, right->text, static_cast<size_t>(left->length)) == 0);
}

int32_t string_not_equal(const BasicString* left, const BasicString* right) {
    return string_equal(left, right) != 0 ? 0 : -1;
}

int32_t string_less(const BasicString* left, const BasicString* right) { return truth(compare_bytes(left, right) < 0); }
int32_t string_greater(const BasicString* left, const BasicString* right) { return truth(compare_bytes(left, right) > 0); }
int32_t string_less_equal(const BasicString* left, const BasicString* right) { return truth(compare_bytes(left, right) <= 0); }
int32_t string_greater_equal(const BasicString* left, const BasicString* right) { return truth(compare_bytes(left, right) >= 0); }

// ---------------------------------------------------------------- temporaries

int32_t string_temporary_mark() { return string_engine.temporaries.count; }

namespace {

[[gnu::noinline]] void release_above(int32_t mark) {
    TemporaryList& temps = string_engine.temporaries;
    if (mark < 1) mark = 1;
    // Each slot is cleared here so the count ends exactly at the mark.
    while (temps.count > mark) {
        --temps.count;
        BasicString* s = temps.slots[temps.count];
        temps.slots[temps.count] = kDeadSlot;
        if (s == kDeadSlot || s == nullptr) continue;
        s->temporary_index = 0;
        detach_field(s);
        free_unregistered(s);
    }
}

}  // namespace

int32_t string_release_temporaries(int32_t mark, int32_t value) {
    // The usual statement end finds nothing left above the mark.
    if (string_engine.temporaries.count > mark) release_above(mark);
    return value;
}

// ---------------------------------------------------------------- variable storage

void* variable_storage_take(int32_t size) {
    VariableStorage& vars = string_engine.variables;
    if (size < 0) size = 0;
    // Cells are aligned for the widest numeric type they may hold.
    const uintptr_t alignment = size >= 16 ? 16 : 8;
    const auto next = reinterpret_cast<uintptr_t>(vars.next);
    const uintptr_t aligned = (next + alignment - 1) & ~(alignment - 1);
    if (aligned + static_cast<uintptr_t>(size) < reinterpret_cast<uintptr_t>(vars.end)) {
        auto* position = vars.next + (aligned - next);
        vars.next = position + size;
        // A cell handed out again after a reset starts at zero like a new one.
        std::memset(position, 0, static_cast<size_t>(size));
        return position;
    }
    uint8_t* chunk = variable_chunk_new(2 * vars.chunk_size + static_cast<size_t>(size));
    if (chunk == nullptr) string_critical(kCriticalVariableStorage);
    vars.next = chunk + size;
    return chunk;
}

void variable_storage_reset(void* position) {
    VariableStorage& vars = string_engine.variables;
    auto* p = static_cast<uint8_t*>(position);
    vars.next = (p >= vars.chunk_start && p <= vars.end) ? p : vars.chunk_start;
}

// ---------------------------------------------------------------- text from outside

static_assert(kStringMaxLength == INT32_MAX - kStringSpareBytes, "a new text keeps its spare bytes within 32 bits");

BasicString* string_new_for_text(uint64_t length) {
    if (length > kStringMaxLength) {
        error_raise(kErrorOutOfStringSpace);
        return nullptr;
    }
    MainStringSpace& space = string_engine.main;
    const size_t room = static_cast<size_t>(length) + kStringSpareBytes;
    // Room is made here, where a failure is an ordinary error, so string_new finds it.
    if (space.size < space.used + room && !main_compact_fits(room)) {
        error_raise(kErrorOutOfMemory);
        return nullptr;
    }
    return string_new(static_cast<int32_t>(length), true);
}

BasicString* string_new_from_bytes(const void* bytes, uint64_t length) {
    BasicString* value = string_new_for_text(length);
    if (value != nullptr && length > 0) copy_text(value->text, static_cast<const uint8_t*>(bytes), static_cast<size_t>(length));
    return value;
}

bool string_assign_bytes(BasicString* target, const void* bytes, uint64_t length) {
    if (target == nullptr) return true;
    BasicString* value = string_new_from_bytes(bytes, length);
    if (value == nullptr) return false;
    string_assign(target, value);
    return true;
}

StringTextCollector::~StringTextCollector() { std::free(bytes_); }

bool StringTextCollector::grow(uint64_t more) {
    if (failed_) return false;
    if (more > kStringMaxLength - size_) {
        failed_ = true;
        capacity_ = size_;
        error_raise(kErrorOutOfStringSpace);
        return false;
    }
    const uint64_t wanted = std::min<uint64_t>(std::max<uint64_t>({2 * capacity_, size_ + more, 64}), kStringMaxLength);
    auto* bytes = static_cast<uint8_t*>(std::realloc(bytes_, static_cast<size_t>(wanted)));
    if (bytes == nullptr) {
        failed_ = true;
        capacity_ = size_;
        error_raise(kErrorOutOfMemory);
        return false;
    }
    bytes_ = bytes;
    capacity_ = wanted;
    return true;
}

bool StringTextCollector::append(const void* bytes, uint64_t count) {
    if (count == 0) return !failed_;
    if (count > capacity_ - size_ && !grow(count)) return false;
    std::memcpy(bytes_ + size_, bytes, static_cast<size_t>(count));
    size_ += count;
    return true;
}

bool StringTextCollector::assign_to(BasicString* target) const {
    if (failed_) return false;
    return string_assign_bytes(target, bytes_, size_);
}
