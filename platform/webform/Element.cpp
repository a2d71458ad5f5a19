#include "webform/Element.h"

#include <algorithm>
#include <array>

#include "webform/Html.h"

namespace webform {

namespace {
bool IsVoid(const std::string& tag) {
    static const std::array<const char*, 6> voids{"br", "img", "input", "meta", "link", "hr"};
    return std::any_of(voids.begin(), voids.end(), [&](const char* v) { return tag == v; });
}

// A line break as a character reference: the text is the same, and a line that ends with blanks leaves
// no blanks at the end of a line of the markup.
void AppendText(std::string& out, const std::string& text) {
    const std::string escaped = EscapeHtml(text);
    for (const char c : escaped) {
        if (c == '\n')
            out += "&#10;";
        else
            out += c;
    }
}

}  // namespace

Element& Element::Attribute(const std::string& name, const std::string& value) {
    for (auto& [key, current] : attributes_)
        if (key == name) {
            current = value;
            return *this;
        }
    // The id comes first so that readers of the markup find it at once.
    if (name == "id")
        attributes_.emplace(attributes_.begin(), name, value);
    else
        attributes_.emplace_back(name, value);
    return *this;
}

Element& Element::Flag(const std::string& name) {
    if (std::find(flags_.begin(), flags_.end(), name) == flags_.end()) flags_.push_back(name);
    return *this;
}

Element& Element::Style(const std::string& property, const std::string& value) {
    for (auto& [key, current] : styles_)
        if (key == property) {
            current = value;
            return *this;
        }
    styles_.emplace_back(property, value);
    return *this;
}

Element& Element::Class(const std::string& name) {
    if (std::find(classes_.begin(), classes_.end(), name) == classes_.end()) classes_.push_back(name);
    return *this;
}

Element& Element::Text(const std::string& text) {
    nodes_.push_back({Node::Kind::Text, text, nullptr});
    return *this;
}

Element& Element::RawHtml(const std::string& html) {
    nodes_.push_back({Node::Kind::Html, html, nullptr});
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
        out += EscapeHtml(value);
        out += '"';
    }
    if (!classes_.empty()) {
        out += " class=\"";
        for (std::size_t i = 0; i < classes_.size(); ++i) {
            if (i) out += ' ';
            out += EscapeHtml(classes_[i]);
        }
        out += '"';
    }
    if (!styles_.empty()) {
        out += " style=\"";
        for (const auto& [property, value] : styles_) {
            out += EscapeHtml(property);
            out += ':';
            // A value may not close the declaration or the attribute.
            std::string safe = value;
            safe.erase(std::remove_if(safe.begin(), safe.end(),
                                      [](char c) { return c == ';' || c == '"' || c == '<' || c == '>' || c == '{' || c == '}'; }),
                       safe.end());
            out += EscapeHtml(safe);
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
            case Node::Kind::Text: AppendText(out, node.text); break;
            case Node::Kind::Html: out += node.text; break;
            case Node::Kind::Child: node.child->RenderTo(out); break;
        }
    }
    out += "</";
    out += tag_;
    out += '>';
}

}  // namespace webform
