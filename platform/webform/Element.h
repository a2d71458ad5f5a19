#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "webform/ElementMemory.h"

namespace webform {

/// A description of one HTML element. Controls build elements; only Render()
/// writes markup, so every text and attribute is escaped in one place.
class Element {
public:
    /// The texts an element holds live in the render's memory too.
    using String = std::basic_string<char, std::char_traits<char>, element_memory::Allocator<char>>;

    explicit Element(std::string_view tag);

    /// Sets (or replaces) an attribute; its value is escaped at render.
    Element& Attribute(std::string_view name, std::string_view value);
    /// The same, with the value in two parts (an id's prefix and name) joined without a copy between.
    Element& Attribute(std::string_view name, std::string_view valueStart, std::string_view valueEnd);
    /// An attribute without value (e.g. "disabled").
    Element& Flag(std::string_view name);
    /// Adds one CSS declaration to the style attribute ("color", "#FF0000").
    Element& Style(std::string_view property, std::string_view value);
    Element& Class(std::string_view name);

    /// Appends escaped text.
    Element& Text(std::string_view text);
    /// Appends markup as it is. Only for controls whose content is HTML by design.
    Element& RawHtml(std::string_view html);
    /// Appends a child element and returns it.
    Element& Add(Element child);
    Element& Add(std::string_view tag);

    std::string_view Tag() const { return tag_; }
    std::string AttributeValue(std::string_view name) const;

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
        String text;
        std::unique_ptr<Element> child;
    };
    Element& AddChild(std::unique_ptr<Element> child);

    String tag_;
    bool void_;  // an element without content or end tag (img, input…)
    List<std::pair<String, String>> attributes_;
    List<String> flags_;
    List<std::pair<String, String>> styles_;
    List<String> classes_;
    List<Node> nodes_;
};

}  // namespace webform
