#pragma once

#include <cstddef>
#include <memory>
#include <new>

// An allocator for std::allocate_shared of objects made and dropped by the thousand (the items and
// tiles of a map message): a single block comes from and goes back to a list of free blocks of its
// size kept by the calling thread, at most MaxKeptBlocks of them; the rest come from and go to the
// heap, as do blocks smaller than a pointer. Any thread may allocate and free; a block freed on
// another thread than the one that made it joins that other thread's list. Stateless: all
// instances are equal.
template<typename T> class RecyclingAllocator
{
public:
    using value_type = T;
    static constexpr size_t MaxKeptBlocks = 16384;

    RecyclingAllocator() noexcept = default;
    template<typename U> RecyclingAllocator(const RecyclingAllocator<U>&) noexcept {}

    T* allocate(size_t count)
    {
        if constexpr (Recycled) {
            if (count == 1) {
                if (void* block = Blocks::take())
                    return static_cast<T*>(block);
            }
        }
        return static_cast<T*>(::operator new(count * sizeof(T)));
    }

    void deallocate(T* block, size_t count) noexcept
    {
        if constexpr (Recycled) {
            if (count == 1 && Blocks::give(block))
                return;
        }
        ::operator delete(block);
    }

    template<typename U> bool operator==(const RecyclingAllocator<U>&) const noexcept { return true; }

private:
    static_assert(alignof(T) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__, "over-aligned types need an aligned heap");
    // A free block holds the list's link.
    static constexpr bool Recycled = sizeof(T) >= sizeof(void*);

    // The free blocks of one size on one thread. The list empties itself when the thread's objects
    // are destroyed and marks the thread closed in a flag without a destructor, so that a block
    // freed after that (the main thread's statics go after its thread-local objects) goes straight
    // to the heap.
    class Blocks
    {
    public:
        static void* take()
        {
            if (t_closed)
                return nullptr;
            List& list = t_list;
            Node* node = list.head;
            if (!node)
                return nullptr;
            list.head = node->next;
            --list.count;
            return node;
        }

        static bool give(void* block)
        {
            if (t_closed)
                return false;
            List& list = t_list;
            if (list.count >= MaxKeptBlocks)
                return false;
            list.head = ::new (block) Node{list.head};
            ++list.count;
            return true;
        }

    private:
        struct Node
        {
            Node* next;
        };
        struct List
        {
            Node* head = nullptr;
            size_t count = 0;

            List() noexcept {}
            List(const List&) = delete;
            List& operator=(const List&) = delete;
            ~List()
            {
                t_closed = true;
                while (Node* node = head) {
                    head = node->next;
                    ::operator delete(node);
                }
                count = 0;
            }
        };
        static inline thread_local bool t_closed = false;
        static inline thread_local List t_list;
    };
};
