#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace webform {

class Container;
class Control;
class Page;

/// Anything a page or frame owns: controls and non-visual parts alike.
class Component {
public:
    Component(Container& owner, std::string name) : owner_(&owner), name_(std::move(name)) {}
    virtual ~Component() = default;
    Component(const Component&) = delete;
    Component& operator=(const Component&) = delete;

    const std::string& Name() const { return name_; }
    Container& Owner() const { return *owner_; }

    /// The permission code the component needs; 0 needs none.
    int Tag() const { return tag_; }
    void SetTag(int tag) { tag_ = tag; }

private:
    Container* owner_;
    std::string name_;
    int tag_ = 0;
};

/// Owns components in the order they were added (pages and frames).
class Container {
public:
    virtual ~Container();

    /// Creates a component owned by this container and returns an observer.
    template <class T, class... Arguments>
    T* Add(std::string name, Arguments&&... arguments) {
        auto component = std::make_unique<T>(*this, std::move(name), std::forward<Arguments>(arguments)...);
        T* observer = component.get();
        components_.push_back(std::move(component));
        return observer;
    }

    /// Takes a component of this container away: it is no longer rendered, receives no posted value or
    /// event and leaves its layout parent; a control's layout children go with it, and a frame's own
    /// components. Observers of it must be dropped by the caller. Within a request it is destroyed when
    /// the request ends (its own handler may be running); outside one, at once. Throws
    /// std::invalid_argument when this container does not own it.
    void RemoveComponent(Component& component);

    const std::vector<std::unique_ptr<Component>>& Components() const { return components_; }
    Component* FindComponent(const std::string& name) const;

    /// What precedes the names of the owned controls in their HTML ids.
    virtual const std::string& IdPrefix() const = 0;
    /// The page this container belongs to (a page is its own).
    virtual Page* OwningPage() = 0;
    /// A control of this container is going: the page drops what it remembered of it.
    virtual void Forget(const Control& control);

private:
    void ForgetTree(Control& control);

    std::vector<std::unique_ptr<Component>> components_;
};

}  // namespace webform
