/*
 * Builds a tree of HTML elements and writes it out as markup in one pass. The building methods
 * only collect attributes, flags, styles, classes and content in separate lists, and return an
 * element so that calls can be chained. Rendering walks the tree depth first into a single string,
 * which is where values and texts are escaped, so callers hand them over unescaped.
 */
#include "webform/Element.h"

#include <algorithm>
#include <array>

#include "webform/Html.h"

namespace webform {

namespace {
bool IsVoid(std::string_view tag) {
    static const std::array<const char*, 6> voids{"br", "img", "input", "meta", "link", "hr"};
    // The longest name in the list, "input", has five letters, so a longer tag cannot match. A
    // longer name added to the list needs a higher limit. The comparison is case sensitive.
    if (tag.size() > 5) return false;
    return std::any_of(voids.begin(), voids.end(), [&](const char* v) { return tag == v; });
}

// A style value may not close the declaration or the attribute: those characters are left out.
void AppendStyleValue(std::string& out, std::string_view value) {
    // Marks the start of the run not yet written, so ordinary characters are copied in blocks. The
    // value "a;b&c" writes "a", drops the semicolon, writes "b" and "&amp;", and the append after
    // the loop adds "c".
    std::size_t start = 0;
    for (std::size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        if (c != ';' && c != '"' && c != '<' && c != '>' && c != '{' && c != '}' && c != '&' && c != '\'') continue;
        out.append(value.data() + start, i - start);
        if (c == '&') out += "&amp;";
        else if (c == '\'') out += "&#39;";
        start = i + 1;
    }
    out.append(value.data() + start, value.size() - start);
}

// Most elements have a few attributes and declarations: room for them at once.
constexpr std::size_t kFirstCapacity = 4;

}  // namespace

Element::Element(std::string_view tag) : tag_(tag), void_(IsVoid(tag)) {}

Element& Element::Attribute(std::string_view name, std::string_view value) {
    // A repeated name replaces the value where it stands, so the markup never gets the same
    // attribute twice from this list.
    for (auto& [key, current] : attributes_)
        if (key == name) {
            current = value;
            return *this;
        }
    if (attributes_.empty()) attributes_.reserve(kFirstCapacity);
    // The id comes first so that readers of the markup find it at once.
    if (name == "id")
        attributes_.emplace(attributes_.begin(), name, value);
    else
        attributes_.emplace_back(name, value);
    return *this;
}

Element& Element::Attribute(std::string_view name, std::string_view valueStart, std::string_view valueEnd) {
    if (valueStart.empty()) return Attribute(name, valueEnd);
    // Reserving the joined length first means the two appends need no further allocation.
    String value;
    value.reserve(valueStart.size() + valueEnd.size());
    value.append(valueStart).append(valueEnd);
    return Attribute(name, std::string_view(value));
}

Element& Element::Flag(std::string_view name) {
    // A flag set twice is written once; Class follows the same rule.
    if (std::find(flags_.begin(), flags_.end(), name) == flags_.end()) flags_.emplace_back(name);
    return *this;
}

Element& Element::Style(std::string_view property, std::string_view value) {
    // The last value set for a property wins but keeps the position of the first.
    for (auto& [key, current] : styles_)
        if (key == property) {
            current = value;
            return *this;
        }
    if (styles_.empty()) styles_.reserve(kFirstCapacity);
    styles_.emplace_back(property, value);
    return *this;
}

Element& Element::Class(std::string_view name) {
    if (std::find(classes_.begin(), classes_.end(), name) == classes_.end()) classes_.emplace_back(name);
    return *this;
}

Element& Element::Text(std::string_view text) {
    // Texts, raw markup and child elements share one list, so they come out in the order they were
    // added.
    nodes_.push_back({Node::Kind::Text, String(text), nullptr});
    return *this;
}

Element& Element::RawHtml(std::string_view html) {
    nodes_.push_back({Node::Kind::Html, String(html), nullptr});
    return *this;
}

Element& Element::AddChild(std::unique_ptr<Element> child) {
    if (nodes_.empty()) nodes_.reserve(kFirstCapacity);
    nodes_.push_back({Node::Kind::Child, {}, std::move(child)});
    // The child sits behind a pointer, so this reference stays valid when the list grows and moves
    // its nodes.
    return *nodes_.back().child;
}

// The child is moved into the tree, so later changes must go through the returned reference, not
// the object passed in.
Element& Element::Add(Element child) { return AddChild(std::make_unique<Element>(std::move(child))); }

Element& Element::Add(std::string_view tag) { return AddChild(std::make_unique<Element>(tag)); }

std::string Element::AttributeValue(std::string_view name) const {
    for (const auto& [key, value] : attributes_)
        if (key == name) return std::string(value);
    // A missing attribute and one with an empty value both give an empty string.
    return {};
}

std::string Element::Render() const {
    std::string out;
    // Room for a sizeable page up front, as every nested element appends to this same string.
    out.reserve(16384);
    RenderTo(out);
    return out;
}

void Element::RenderTo(std::string& out) const {
    out += '<';
    out.append(tag_.data(), tag_.size());
    for (const auto& [name, value] : attributes_) {
        out += ' ';
        out.append(name.data(), name.size());
        out += "=\"";
        AppendEscapedHtml(out, value);
        out += '"';
    }
    if (!classes_.empty()) {
        out += " class=\"";
        for (std::size_t i = 0; i < classes_.size(); ++i) {
            if (i) out += ' ';
            AppendEscapedHtml(out, classes_[i]);
        }
        out += '"';
    }
    if (!styles_.empty()) {
        out += " style=\"";
        // Each declaration ends with its own semicolon: color and red give "color:red;".
        for (const auto& [property, value] : styles_) {
            AppendEscapedHtml(out, property);
            out += ':';
            AppendStyleValue(out, value);
            out += ';';
        }
        out += '"';
    }
    for (const auto& flag : flags_) {
        out += ' ';
        out.append(flag.data(), flag.size());
    }
    out += '>';
    // Content added to a void element is never written, and it gets no end tag.
    if (void_) return;
    for (const auto& node : nodes_) {
        switch (node.kind) {
            // A line break as a character reference: the text is the same, and a line that ends with
            // blanks leaves no blanks at the end of a line of the markup.
            case Node::Kind::Text: AppendEscapedHtml(out, node.text, true); break;
            case Node::Kind::Html: out.append(node.text.data(), node.text.size()); break;
            // The child writes its whole subtree before the next node, which keeps document order.
            case Node::Kind::Child: node.child->RenderTo(out); break;
        }
    }
    out += "</";
    out.append(tag_.data(), tag_.size());
    out += '>';
}

}  // namespace webform
