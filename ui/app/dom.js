// DOM helpers shared by the views. Outside text goes in only as textContent, never as markup.

const claimed = new Set();

/**
 * The elements with the given ids, keyed by id, for the one module that owns them. Throws when an
 * id is missing from the page or already claimed by another module: each element has one owner.
 */
export function claimElements(ids) {
  const elements = {};
  for (const id of ids) {
    if (claimed.has(id)) throw new Error(`element #${id} already has an owner`);
    const element = document.getElementById(id);
    if (!element) throw new Error(`element #${id} is missing`);
    claimed.add(id);
    elements[id] = element;
  }
  return elements;
}

/** A new element: props {className, text, attrs, dataset}, then its children appended. */
export function h(tag, props, children) {
  const node = document.createElement(tag);
  const p = props || {};
  if (p.className) node.className = p.className;
  if (p.text !== undefined) node.textContent = p.text;
  if (p.attrs) for (const [k, v] of Object.entries(p.attrs)) node.setAttribute(k, v);
  if (p.dataset) for (const [k, v] of Object.entries(p.dataset)) node.dataset[k] = v;
  for (const child of children || []) node.appendChild(child);
  return node;
}

function emptyRow(text, columns) {
  return h("tr", null, [h("td", { className: "empty-row", text, attrs: { colspan: String(columns) } })]);
}

/** Fills a table body with one row per item, or with one empty-state row across `columns`. */
export function fillTable(body, items, rowOf, emptyText, columns) {
  body.replaceChildren();
  if (items.length === 0) body.appendChild(emptyRow(emptyText, columns));
  else for (const item of items) body.appendChild(rowOf(item));
}

/** A table cell showing `text`. */
export function cell(text, className) {
  return h("td", { className, text });
}

/** A table cell holding one badge ({className, text}, and a tooltip when it has a `title`). */
export function badgeCell(model) {
  const attrs = model.title ? { title: model.title } : undefined;
  return h("td", null, [h("span", { className: model.className, text: model.text, attrs })]);
}

/**
 * A failure as the user sees it: its Chinese line (`message.text`), an optional second line, and
 * the raw text behind a "详情" disclosure (left out when there is none).
 */
export function failureNodes(message, subline) {
  const nodes = [h("span", { className: "failure-line", text: message.text })];
  if (subline) nodes.push(h("span", { className: "failure-sub", text: subline }));
  if (message.detail) {
    nodes.push(h("details", { className: "failure-detail" }, [
      h("summary", { text: "详情" }),
      h("span", { className: "failure-raw", text: message.detail }),
    ]));
  }
  return nodes;
}
