#include "json/KeptPaths.h"

#include "json/JsonPath.h"

namespace vondrel::json {

namespace {

KeptPaths::Node& memberToKeep(KeptPaths::Node& node, const std::string& name) {
    for (KeptPaths::Node& member : node.members) {
        if (member.name == name) {
            return member;
        }
    }
    node.members.push_back(KeptPaths::Node{name, false, false, {}});
    return node.members.back();
}

}  // namespace

const KeptPaths::Node* KeptPaths::Node::member(std::string_view memberName) const {
    for (const Node& node : members) {
        if (node.name == memberName) {
            return &node;
        }
    }
    return nullptr;
}

KeptPaths::KeptPaths(std::initializer_list<std::string_view> paths) : KeptPaths(paths, false) {}

KeptPaths KeptPaths::scalars(std::initializer_list<std::string_view> paths) {
    return KeptPaths(paths, true);
}

KeptPaths::KeptPaths(std::initializer_list<std::string_view> paths, bool scalarsOnly) {
    for (std::string_view path : paths) {
        if (path.empty()) {
            root_.whole = true;
            continue;
        }
        const auto steps = splitPath(path, PathStart::indexFirst);
        if (!steps) {
            continue;
        }
        Node* node = &root_;
        bool throughIndex = false;
        for (const PathStep& step : *steps) {
            if (step.isIndex) {
                throughIndex = true;
                break;
            }
            node = &memberToKeep(*node, step.name);
        }
        // A value an index reaches into is built whole, or the index would find nothing.
        if (!node->whole)
            node->scalarOnly = scalarsOnly && !throughIndex;
        else if (throughIndex)
            node->scalarOnly = false;
        node->whole = true;
    }
}

}  // namespace vondrel::json
