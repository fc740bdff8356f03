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
  struct Node {
    std::optional<std::string> key;
    T data{};
  };
  using iterator = typename std::list<Node>::iterator;
  using const_iterator = typename std::list<Node>::const_iterator;

  // Appends a node; -1 (and nothing changes) when the key is already present.
  int insert(std::string key, T data = T{}) {
    if (index_.count(key)) return -1;
    nodes_.push_back(Node{key, std::move(data)});
    index_.emplace(std::move(key), std::prev(nodes_.end()));
    return 0;
  }
  // A node without a key never collides.
  void insert_unkeyed(T data = T{}) { nodes_.push_back(Node{std::nullopt, std::move(data)}); }

  Node* lookup(std::string_view key) {
    auto it = index_.find(std::string(key));
    return it == index_.end() ? nullptr : &*it->second;
  }
  const Node* lookup(std::string_view key) const {
    auto it = index_.find(std::string(key));
    return it == index_.end() ? nullptr : &*it->second;
  }
  bool contains(std::string_view key) const { return lookup(key) != nullptr; }

  // Removes the node with `key`; false when there is none.
  bool erase(std::string_view key) {
    auto it = index_.find(std::string(key));
    if (it == index_.end()) return false;
    nodes_.erase(it->second);
    index_.erase(it);
    return true;
  }
  iterator erase(iterator node) {
    if (node->key) index_.erase(*node->key);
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
  std::list<Node> nodes_;
  std::unordered_map<std::string, iterator> index_;
};
