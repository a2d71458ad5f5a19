#include "webform/Element.h"

#include <algorithm>
#include <array>

#include "webform/Html.h"

namespace webform {

namespace {
bool IsVoid(const std::string& tag) {
    static const std::array<const char*, 6> voids{"br", "img", "input", "meta", "link", "hr"};
    if (tag.size() > 5) return false;
    return std::any_of(voids.begin(), voids.end(), [&](const char* v) { return tag == v; });
}

// A style value may not close the declaration or the attribute: those characters are left out.
void AppendStyleValue(std::string& out, const std::string& value) {
    std::size_t start = 0;
    for (std::size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        if (c != ';' && c != '"' && c != '<' && c != '>' && c != '{' && c != '}' && c != '&' && c != '\'') continue;
        out.append(value, start, i - start);
        if (c == '&') out += "&amp;";
        else if (c == '\'') out += "&#39;";
        start = i + 1;
    }
    out.append(value, start, std::string::npos);
}

// Most elements have a few attributes and declarations: room for them at once.
constexpr std::size_t kFirstCapacity = 4;

}  // namespace

Element& Element::Attribute(std::string name, std::string value) {
    for (auto& [key, current] : attributes_)
        if (key == name) {
            current = std::move(value);
            return *this;
        }
    if (attributes_.empty()) attributes_.reserve(kFirstCapacity);
    // The id comes first so that readers of the markup find it at once.
    if (name == "id")
        attributes_.emplace(attributes_.begin(), std::move(name), std::move(value));
    else
        attributes_.emplace_back(std::move(name), std::move(value));
    return *this;
}

Element& Element::Flag(std::string name) {
    if (std::find(flags_.begin(), flags_.end(), name) == flags_.end()) flags_.push_back(std::move(name));
    return *this;
}

Element& Element::Style(std::string property, std::string value) {
    for (auto& [key, current] : styles_)
        if (key == property) {
            current = std::move(value);
            return *this;
        }
    if (styles_.empty()) styles_.reserve(kFirstCapacity);
    styles_.emplace_back(std::move(property), std::move(value));
    return *this;
}

Element& Element::Class(std::string name) {
    if (std::find(classes_.begin(), classes_.end(), name) == classes_.end()) classes_.push_back(std::move(name));
    return *this;
}

Element& Element::Text(std::string text) {
    nodes_.push_back({Node::Kind::Text, std::move(text), nullptr});
    return *this;
}

Element& Element::RawHtml(std::string html) {
    nodes_.push_back({Node::Kind::Html, std::move(html), nullptr});
    return *this;
}

Element& Element::Add(Element child) {
    nodes_.push_back({Node::Kind::Child, {}, std::make_unique<Element>(std::move(child))});
    return *nodes_.back().child;
}

std::string Element::AttributeValue(const std::string& name) const {
    for (const auto& [key, value] : attributes_)
        if (key == name) return value;
    return {};
}

std::string Element::Render() const {
    std::string out;
    out.reserve(16384);
    RenderTo(out);
    return out;
}

void Element::RenderTo(std::string& out) const {
    out += '<';
    out += tag_;
    for (const auto& [name, value] : attributes_) {
        out += ' ';
        out += name;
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
        out += flag;
    }
    out += '>';
    if (IsVoid(tag_)) return;
    for (const auto& node : nodes_) {
        switch (node.kind) {
            // A line break as a character reference: the text is the same, and a line that ends with
            // blanks leaves no blanks at the end of a line of the markup.
            case Node::Kind::Text: AppendEscapedHtml(out, node.text, true); break;
            case Node::Kind::Html: out += node.text; break;
            case Node::Kind::Child: node.child->RenderTo(out); break;
        }
    }
    out += "</";
    out += tag_;
    out += '>';
}

}  // namespace webform
