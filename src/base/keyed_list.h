// KeyedList: the ordered container that can also be searched by name. Entries
// of a directory, files to visit, archives of a directory, module records...
// Insertion order is kept; keys are unique; nodes without a key can be walked
// and sorted but never found.
#pragma once

#include <functional>
#include <iterator>
#include <list>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

template <typename T>
class KeyedList {
 public:
  KeyedList() = default;
  // A copy indexes its own nodes.
  KeyedList(const KeyedList& other) : nodes_(other.nodes_) { rebuild_index(); }
  KeyedList& operator=(const KeyedList& other) {
    if (this != &other) {
      nodes_ = other.nodes_;
      rebuild_index();
    }
    return *this;
  }
  // Moved list nodes stay where they are, and so do their keys.
  KeyedList(KeyedList&&) noexcept = default;
  KeyedList& operator=(KeyedList&&) noexcept = default;

  struct Node {
    std::optional<std::string> key;
    T data{};
  };
  using iterator = typename std::list<Node>::iterator;
  using const_iterator = typename std::list<Node>::const_iterator;

  // Appends a node; -1 (and nothing changes) when the key is already present.
  int insert(std::string key, T data = T{}) {
    if (index_.count(key)) return -1;
    nodes_.push_back(Node{std::move(key), std::move(data)});
    auto node = std::prev(nodes_.end());
    index_.emplace(*node->key, node);
    return 0;
  }
  // A node without a key never collides.
  void insert_unkeyed(T data = T{}) { nodes_.push_back(Node{std::nullopt, std::move(data)}); }

  Node* lookup(std::string_view key) {
    auto it = index_.find(key);
    return it == index_.end() ? nullptr : &*it->second;
  }
  const Node* lookup(std::string_view key) const {
    auto it = index_.find(key);
    return it == index_.end() ? nullptr : &*it->second;
  }
  bool contains(std::string_view key) const { return lookup(key) != nullptr; }

  // Removes the node with `key`; false when there is none.
  bool erase(std::string_view key) {
    auto it = index_.find(key);
    if (it == index_.end()) return false;
    nodes_.erase(it->second);
    index_.erase(it);
    return true;
  }
  iterator erase(iterator node) {
    if (node->key) index_.erase(std::string_view(*node->key));
    return nodes_.erase(node);
  }

  // Calls `visit` on every node, first to last, and returns the sum of its results.
  int for_each(const std::function<int(Node&)>& visit) {
    int sum = 0;
    for (auto it = nodes_.begin(); it != nodes_.end();) {
      auto current = it++;
      sum += visit(*current);
    }
    return sum;
  }

  // Stable: nodes that compare equal keep their order. `before(a, b)` is true
  // when a belongs before b.
  void sort(const std::function<bool(const Node&, const Node&)>& before) {
    nodes_.sort(before);  // std::list::sort is stable; iterators stay valid
  }

  void clear() {
    nodes_.clear();
    index_.clear();
  }
  size_t size() const { return nodes_.size(); }
  bool empty() const { return nodes_.empty(); }
  iterator begin() { return nodes_.begin(); }
  iterator end() { return nodes_.end(); }
  const_iterator begin() const { return nodes_.begin(); }
  const_iterator end() const { return nodes_.end(); }

 private:
  void rebuild_index() {
    index_.clear();
    for (auto node = nodes_.begin(); node != nodes_.end(); ++node)
      if (node->key) index_.emplace(*node->key, node);
  }

  std::list<Node> nodes_;
  // Views of the nodes' own keys: a node never moves, and its key is never
  // changed while it is in the list.
  std::unordered_map<std::string_view, iterator> index_;
};
