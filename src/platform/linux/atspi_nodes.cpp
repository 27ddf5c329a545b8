/*
 * Reads accessible objects over D-Bus, turning each question into a request and its reply into a
 * typed Answer. Requests pass through call or property, which turn away the system-wide element
 * and apply the element's deadline. Object references in replies become new elements through
 * reference, ready for further questions. A bus error is passed on as it came, while NoValue is
 * set here for a reply that arrived but held nothing usable. Child values taken out of a reply are
 * references of their own and are released before returning.
 */
#include "platform/linux/atspi_nodes.hpp"

#include <algorithm>

namespace kivo::platform::linux_desktop {
namespace {

constexpr const char* kAccessible = "org.a11y.atspi.Accessible";
constexpr const char* kComponent = "org.a11y.atspi.Component";
constexpr const char* kText = "org.a11y.atspi.Text";
// The integer types follow the wire signatures: these constants go through the variable arguments
// of g_variant_new, where the first two fill a "u" and kMatchAll an "i".
constexpr std::uint32_t kScreenCoordinates = 0;  // ATSPI_COORD_TYPE_SCREEN
constexpr std::uint32_t kCanonicalOrder = 1;     // ATSPI_Collection_SORT_ORDER_CANONICAL
constexpr std::int32_t kMatchAll = 1;            // ATSPI_Collection_MATCH_ALL

template <class T>
Answer<T> failed(AxError e) {
  return Answer<T>{e, T{}};
}

}  // namespace

// Null for an empty element and for one of another kind. The pointer is borrowed and valid only
// while the element lives.
const AtspiElement* atspi_element(const AxElement& element) { return dynamic_cast<const AtspiElement*>(element.get()); }

// An element's own timeout wins when it is above zero: 250 gives 250 ms, while 0 or a negative
// number falls back to the default.
std::chrono::milliseconds AtspiNodes::deadline(const AtspiElement& e) const {
  int own = e.timeout_ms.load();
  return std::chrono::milliseconds(own > 0 ? own : default_ms_.load());
}

BusReply AtspiNodes::call(const AtspiElement& e, const char* interface_name, const char* method, GVariant* parameters,
                          const GVariantType* reply_type) const {
  if (e.is_system_wide()) {
    // Nothing is sent on this path, so the tuple the caller built has to be released here. Sinking
    // first turns a floating reference into an owned one, which the unref then frees.
    if (parameters) g_variant_unref(g_variant_ref_sink(parameters));
    return {AxError::AttributeUnsupported, {}};
  }
  return bus_.call(e.bus_name, e.path, interface_name, method, parameters, reply_type, deadline(e));
}

// Unlike call, this takes no expected reply type, since a property can hold a value of any type.
// Callers therefore check the type of the value before they unpack it.
BusReply AtspiNodes::property(const AtspiElement& e, const char* interface_name, const char* name) const {
  if (e.is_system_wide()) return {AxError::AttributeUnsupported, {}};
  return bus_.property(e.bus_name, e.path, interface_name, name, deadline(e));
}

// Turns a (bus name, object path) pair into an element, or null when the pair names no object. A
// null or wrongly typed variant also gives null, so callers may pass a property's value unchecked.
// The variant stays the caller's to release.
AtspiRef AtspiNodes::reference(GVariant* so, const AtspiElement& via) const {
  if (!so || !g_variant_is_of_type(so, G_VARIANT_TYPE("(so)"))) return nullptr;
  const gchar* name = nullptr;
  const gchar* path = nullptr;
  g_variant_get(so, "(&s&o)", &name, &path);
  // AT-SPI says "no object" with a special null path; an empty bus name is treated the same, as
  // there would be nobody to ask.
  if (!name || !*name || !path || g_str_equal(path, "/org/a11y/atspi/null")) return nullptr;
  auto element = std::make_shared<AtspiElement>(name, path);
  // The new element starts with the deadline of the one it was reached through, so a walk up or
  // down the tree keeps the caller's limit. A later change to one does not reach the other.
  element->timeout_ms.store(via.timeout_ms.load());
  return element;
}

Answer<std::uint32_t> AtspiNodes::role(const AtspiElement& e) const {
  BusReply r = call(e, kAccessible, "GetRole", nullptr, G_VARIANT_TYPE("(u)"));
  if (r.error != AxError::Ok) return failed<std::uint32_t>(r.error);
  guint32 role = 0;
  g_variant_get(r.value.get(), "(u)", &role);
  return {AxError::Ok, role};
}

Answer<AtspiStates> AtspiNodes::states(const AtspiElement& e) const {
  BusReply r = call(e, kAccessible, "GetState", nullptr, G_VARIANT_TYPE("(au)"));
  if (r.error != AxError::Ok) return failed<AtspiStates>(r.error);
  AtspiStates s;
  GVariant* words = g_variant_get_child_value(r.value.get(), 0);
  gsize n = 0;
  const auto* data = static_cast<const guint32*>(g_variant_get_fixed_array(words, &n, sizeof(guint32)));
  // The state set is two 32-bit words. A shorter reply fills only the words it has, and further
  // ones are ignored: of three words the third is dropped. The data belongs to the variant, so it
  // is copied before the unref.
  for (gsize i = 0; i < n && i < 2; ++i) s.words[i] = data[i];
  g_variant_unref(words);
  return {AxError::Ok, s};
}

// Null references are left out, so a position in the result need not be the child's index in the
// application: of three children with a null second one, the third lands at position 1.
Answer<std::vector<AtspiRef>> AtspiNodes::children(const AtspiElement& e) const {
  BusReply r = call(e, kAccessible, "GetChildren", nullptr, G_VARIANT_TYPE("(a(so))"));
  if (r.error != AxError::Ok) return failed<std::vector<AtspiRef>>(r.error);
  std::vector<AtspiRef> out;
  GVariant* list = g_variant_get_child_value(r.value.get(), 0);
  // The bound limits the entries looked at, not the elements returned; skipped nulls are not made
  // up for by later children.
  const gsize n = std::min<gsize>(g_variant_n_children(list), kMaxChildren);
  out.reserve(n);
  for (gsize i = 0; i < n; ++i) {
    GVariant* child = g_variant_get_child_value(list, i);
    if (auto ref = reference(child, e)) out.push_back(std::move(ref));
    g_variant_unref(child);
  }
  g_variant_unref(list);
  return {AxError::Ok, std::move(out)};
}

Answer<AtspiRef> AtspiNodes::parent(const AtspiElement& e) const {
  BusReply r = property(e, kAccessible, "Parent");
  if (r.error != AxError::Ok) return failed<AtspiRef>(r.error);
  // The property's value is the pair itself, with no reply tuple around it, so it goes to
  // reference directly.
  AtspiRef p = reference(r.value.get(), e);
  // An application's parent is the registry's desktop, which has no counterpart here.
  if (!p || p->bus_name == kAtspiRegistryName) return failed<AtspiRef>(AxError::NoValue);
  return {AxError::Ok, std::move(p)};
}

// The four numbers sit in a structure inside the reply tuple, hence the double parentheses. Only a
// negative size gives NoValue; 0 by 0 is returned as Ok.
Answer<Extents> AtspiNodes::extents(const AtspiElement& e) const {
  BusReply r = call(e, kComponent, "GetExtents", g_variant_new("(u)", kScreenCoordinates), G_VARIANT_TYPE("((iiii))"));
  if (r.error != AxError::Ok) return failed<Extents>(r.error);
  Extents x;
  g_variant_get(r.value.get(), "((iiii))", &x.x, &x.y, &x.width, &x.height);
  // Toolkits answer -1 or 0 sizes for objects that are not laid out.
  if (x.width < 0 || x.height < 0) return failed<Extents>(AxError::NoValue);
  return {AxError::Ok, x};
}

// The point is in screen coordinates, as the extents are, so a position worked out from extents
// can be passed on unconverted. NoValue means the application named no object there.
Answer<AtspiRef> AtspiNodes::child_at_point(const AtspiElement& e, int x, int y) const {
  BusReply r = call(e, kComponent, "GetAccessibleAtPoint", g_variant_new("(iiu)", x, y, kScreenCoordinates),
                    G_VARIANT_TYPE("((so))"));
  if (r.error != AxError::Ok) return failed<AtspiRef>(r.error);
  GVariant* so = g_variant_get_child_value(r.value.get(), 0);
  AtspiRef hit = reference(so, e);
  g_variant_unref(so);
  if (!hit) return failed<AtspiRef>(AxError::NoValue);
  return {AxError::Ok, std::move(hit)};
}

// Fetches the whole dictionary once, however many keys are asked for. The result has one entry per
// key in the order given: asking for two keys of which only the second is present gives an empty
// optional, then its value. A key present with an empty string still counts as found.
Answer<std::vector<std::optional<std::string>>> AtspiNodes::object_attributes(
    const AtspiElement& e, std::initializer_list<std::string_view> keys) const {
  BusReply r = call(e, kAccessible, "GetAttributes", nullptr, G_VARIANT_TYPE("(a{ss})"));
  if (r.error != AxError::Ok) return failed<std::vector<std::optional<std::string>>>(r.error);
  GVariant* dict = g_variant_get_child_value(r.value.get(), 0);
  std::vector<std::optional<std::string>> out;
  for (auto key : keys) {
    // A string_view need not end in a null byte, which the lookup requires, so the key is copied.
    const std::string wanted(key);
    const gchar* value = nullptr;
    if (g_variant_lookup(dict, wanted.c_str(), "&s", &value) && value)
      out.emplace_back(value);
    else
      out.emplace_back();
  }
  g_variant_unref(dict);
  return {AxError::Ok, std::move(out)};
}

Answer<std::string> AtspiNodes::object_attribute(const AtspiElement& e, std::string_view key) const {
  auto found = object_attributes(e, {key});
  if (!found.ok()) return failed<std::string>(found.error);
  // One key gives exactly one entry, so index 0 exists whenever the request succeeded.
  if (!found.value[0]) return failed<std::string>(AxError::NoValue);
  return {AxError::Ok, std::move(*found.value[0])};
}

Answer<std::string> AtspiNodes::name(const AtspiElement& e) const {
  BusReply r = property(e, kAccessible, "Name");
  if (r.error != AxError::Ok) return failed<std::string>(r.error);
  if (!g_variant_is_of_type(r.value.get(), G_VARIANT_TYPE_STRING)) return failed<std::string>(AxError::NoValue);
  return {AxError::Ok, g_variant_get_string(r.value.get(), nullptr)};
}

Answer<std::string> AtspiNodes::localized_role_name(const AtspiElement& e) const {
  BusReply r = call(e, kAccessible, "GetLocalizedRoleName", nullptr, G_VARIANT_TYPE("(s)"));
  if (r.error != AxError::Ok) return failed<std::string>(r.error);
  const gchar* text = nullptr;
  g_variant_get(r.value.get(), "(&s)", &text);
  return {AxError::Ok, text ? text : ""};
}

Answer<std::int32_t> AtspiNodes::character_count(const AtspiElement& e) const {
  BusReply r = property(e, kText, "CharacterCount");
  if (r.error != AxError::Ok) return failed<std::int32_t>(r.error);
  if (!g_variant_is_of_type(r.value.get(), G_VARIANT_TYPE_INT32)) return failed<std::int32_t>(AxError::NoValue);
  return {AxError::Ok, g_variant_get_int32(r.value.get())};
}

// A negative offset means there is no caret to report and becomes NoValue, so callers, selection
// among them, get an offset of at least 0.
Answer<std::int32_t> AtspiNodes::caret_offset(const AtspiElement& e) const {
  BusReply r = property(e, kText, "CaretOffset");
  if (r.error != AxError::Ok) return failed<std::int32_t>(r.error);
  if (!g_variant_is_of_type(r.value.get(), G_VARIANT_TYPE_INT32)) return failed<std::int32_t>(AxError::NoValue);
  std::int32_t caret = g_variant_get_int32(r.value.get());
  if (caret < 0) return failed<std::int32_t>(AxError::NoValue);
  return {AxError::Ok, caret};
}

// The offsets go out unchecked, so how a range beyond the text is treated is up to the
// application. They count characters while the returned string is UTF-8, so they cannot index its
// bytes: "é" is one character but two bytes.
Answer<std::string> AtspiNodes::text(const AtspiElement& e, std::int32_t start, std::int32_t end) const {
  BusReply r = call(e, kText, "GetText", g_variant_new("(ii)", start, end), G_VARIANT_TYPE("(s)"));
  if (r.error != AxError::Ok) return failed<std::string>(r.error);
  const gchar* text = nullptr;
  g_variant_get(r.value.get(), "(&s)", &text);
  return {AxError::Ok, text ? text : ""};
}

// Gives the first selection, or the caret as an empty range when nothing is selected. AT-SPI
// reports start and end, whereas AxRange takes start and length: 5 to 9 becomes 5 with length 4,
// and a caret at 7 becomes 7 with length 0.
Answer<AxRange> AtspiNodes::selection(const AtspiElement& e) const {
  BusReply n = call(e, kText, "GetNSelections", nullptr, G_VARIANT_TYPE("(i)"));
  if (n.error != AxError::Ok) return failed<AxRange>(n.error);
  gint32 count = 0;
  g_variant_get(n.value.get(), "(i)", &count);
  if (count > 0) {
    BusReply r = call(e, kText, "GetSelection", g_variant_new("(i)", 0), G_VARIANT_TYPE("(ii)"));
    if (r.error != AxError::Ok) return failed<AxRange>(r.error);
    gint32 start = 0, end = 0;
    g_variant_get(r.value.get(), "(ii)", &start, &end);
    // The selection may change between the two requests, so the range is checked despite the
    // count. With start at least 0 and end not before it, the subtraction cannot overflow or go
    // negative.
    if (start < 0 || end < start) return failed<AxRange>(AxError::NoValue);
    return {AxError::Ok, AxRange{start, end - start}};
  }
  auto caret = caret_offset(e);
  if (!caret.ok()) return failed<AxRange>(caret.error);
  return {AxError::Ok, AxRange{caret.value, 0}};
}

Answer<double> AtspiNodes::current_value(const AtspiElement& e) const {
  BusReply r = property(e, "org.a11y.atspi.Value", "CurrentValue");
  if (r.error != AxError::Ok) return failed<double>(r.error);
  if (!g_variant_is_of_type(r.value.get(), G_VARIANT_TYPE_DOUBLE)) return failed<double>(AxError::NoValue);
  return {AxError::Ok, g_variant_get_double(r.value.get())};
}

// Compares full interface names exactly, so a short name such as "Text" does not match. Not being
// listed is an Ok answer of false; an error means the question itself failed.
Answer<bool> AtspiNodes::implements(const AtspiElement& e, std::string_view interface_name) const {
  BusReply r = call(e, kAccessible, "GetInterfaces", nullptr, G_VARIANT_TYPE("(as)"));
  if (r.error != AxError::Ok) return failed<bool>(r.error);
  GVariant* list = g_variant_get_child_value(r.value.get(), 0);
  bool found = false;
  const gsize n = g_variant_n_children(list);
  for (gsize i = 0; i < n && !found; ++i) {
    const gchar* name = nullptr;
    g_variant_get_child(list, i, "&s", &name);
    found = name && interface_name == name;
  }
  g_variant_unref(list);
  return {AxError::Ok, found};
}

Answer<std::string> AtspiNodes::toolkit_name(const AtspiElement& e) const {
  // Tested here because property sees only the root element made below, not the one the caller
  // passed.
  if (e.is_system_wide()) return failed<std::string>(AxError::AttributeUnsupported);
  // The toolkit's name is a property of the application's root object, so a temporary element for
  // it is asked in place of e, with e's deadline.
  AtspiElement root(e.bus_name, kAtspiRootPath);
  root.timeout_ms.store(e.timeout_ms.load());
  BusReply r = property(root, "org.a11y.atspi.Application", "ToolkitName");
  if (r.error != AxError::Ok) return failed<std::string>(r.error);
  if (!g_variant_is_of_type(r.value.get(), G_VARIANT_TYPE_STRING)) return failed<std::string>(AxError::NoValue);
  return {AxError::Ok, g_variant_get_string(r.value.get(), nullptr)};
}

// Has the application search its own subtree in one request, which saves a round trip for every
// node. An application that does not offer the Collection interface gives an error, which is
// passed on for the caller to handle.
Answer<AtspiRef> AtspiNodes::focused_descendant(const AtspiElement& e) const {
  const AtspiStates focused = focused_state_set();
  GVariantBuilder states;
  g_variant_builder_init(&states, G_VARIANT_TYPE("ai"));
  // The rule wants signed integers, so the cast keeps the bits and changes only the reading: a
  // word of 0x80000000 goes out as -2147483648.
  for (auto word : focused.words) g_variant_builder_add(&states, "i", static_cast<gint32>(word));
  GVariantBuilder attributes;
  g_variant_builder_init(&attributes, G_VARIANT_TYPE("a{ss}"));
  GVariantBuilder roles;
  g_variant_builder_init(&roles, G_VARIANT_TYPE("ai"));
  GVariantBuilder interfaces;
  g_variant_builder_init(&interfaces, G_VARIANT_TYPE("as"));
  // Only the states narrow the search: the attribute, role and interface lists are empty and,
  // matched with "all", exclude nothing. The final FALSE leaves the rule uninverted. Building the
  // tuple uses up the four builders, so they need no clearing.
  GVariant* rule = g_variant_new("(aiia{ss}iaiiasib)", &states, kMatchAll, &attributes, kMatchAll, &roles, kMatchAll,
                                 &interfaces, kMatchAll, FALSE);
  // Asks for at most one match, with traversal into the subtree on. The "@" puts the finished rule
  // in as it is and takes over its floating reference, so it is not released here.
  BusReply r = call(e, "org.a11y.atspi.Collection", "GetMatches", g_variant_new("(@(aiia{ss}iaiiasib)uib)", rule,
                                                                                 kCanonicalOrder, 1, TRUE),
                    G_VARIANT_TYPE("(a(so))"));
  if (r.error != AxError::Ok) return failed<AtspiRef>(r.error);
  GVariant* list = g_variant_get_child_value(r.value.get(), 0);
  AtspiRef found;
  // An empty list means nothing in the subtree has the focus; like a null reference, it ends as
  // NoValue.
  if (g_variant_n_children(list) > 0) {
    GVariant* first = g_variant_get_child_value(list, 0);
    found = reference(first, e);
    g_variant_unref(first);
  }
  g_variant_unref(list);
  if (!found) return failed<AtspiRef>(AxError::NoValue);
  return {AxError::Ok, std::move(found)};
}

}  // namespace kivo::platform::linux_desktop
