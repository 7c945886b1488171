#pragma once

#include <cstddef>
#include <memory>
#include <tuple>
#include <type_traits>
#include <utility>

namespace pelorin {

// A store the coordinator owns through the interface it reads itself, and the same store by each
// type a place uses it as, or none where a factory made something else. The types are known where
// the factory makes the store, so the coordinator, which stands below the places, only names them.
template <class Interface, class... Own>
class DeskHandout {
public:
    DeskHandout() = default;
    DeskHandout(std::nullptr_t) {}
    template <class Made>
        requires std::is_convertible_v<Made*, Interface*>
    DeskHandout(std::unique_ptr<Made> made) : own_(ownOf<Own>(made.get())...), store_(std::move(made))
    {
    }

    Interface* get() const { return store_.get(); }
    Interface& operator*() const { return *store_; }
    Interface* operator->() const { return store_.get(); }
    explicit operator bool() const { return store_ != nullptr; }

    template <class T>
    T* as() const
    {
        return std::get<T*>(own_);
    }

private:
    template <class T, class Made>
    static T* ownOf(Made* made)
    {
        if constexpr (std::is_convertible_v<Made*, T*>)
            return made;
        else
            return nullptr;
    }

    std::tuple<Own*...> own_{};
    std::unique_ptr<Interface> store_;
};

} // namespace pelorin
