#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "webform/ElementMemory.h"

namespace webform {

/// A description of one HTML element. Controls build elements; only Render()
/// writes markup, so every text and attribute is escaped in one place.
class Element {
public:
    explicit Element(std::string tag) : tag_(std::move(tag)) {}

    /// Sets (or replaces) an attribute; its value is escaped at render.
    Element& Attribute(std::string name, std::string value);
    /// An attribute without value (e.g. "disabled").
    Element& Flag(std::string name);
    /// Adds one CSS declaration to the style attribute ("color", "#FF0000").
    Element& Style(std::string property, std::string value);
    Element& Class(std::string name);

    /// Appends escaped text.
    Element& Text(std::string text);
    /// Appends markup as it is. Only for controls whose content is HTML by design.
    Element& RawHtml(std::string html);
    /// Appends a child element and returns it.
    Element& Add(Element child);
    Element& Add(std::string tag) { return Add(Element(std::move(tag))); }

    const std::string& Tag() const { return tag_; }
    std::string AttributeValue(const std::string& name) const;

    std::string Render() const;
    void RenderTo(std::string& out) const;

    // Elements and their lists live in the render's memory (see ElementMemory.h).
    static void* operator new(std::size_t bytes) { return element_memory::Allocate(bytes); }
    static void operator delete(void* block, std::size_t bytes) noexcept { element_memory::Release(block, bytes); }

private:
    template <class T>
    using List = std::vector<T, element_memory::Allocator<T>>;

    struct Node {
        enum class Kind { Text, Html, Child } kind;
        std::string text;
        std::unique_ptr<Element> child;
    };
    std::string tag_;
    List<std::pair<std::string, std::string>> attributes_;
    List<std::string> flags_;
    List<std::pair<std::string, std::string>> styles_;
    List<std::string> classes_;
    List<Node> nodes_;
};

}  // namespace webform
