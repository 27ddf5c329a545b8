// Thinking depth per role: five roles answer directly by default and keep a choice of their own;
// all others think first and share one choice.
import { depthKeyForRole, ROLES_WITH_OWN_DEPTH, THINKING_DEPTHS } from '../shared/storage/thinkingDepth.js';

export function defaultDepth(roleId) {
  return ROLES_WITH_OWN_DEPTH.has(roleId) ? 'direct' : 'deep';
}

/** The user's explicit choice, else the stored choice of the role's family, else the role's default. */
export function effectiveDepth(roleId, depthMap, override) {
  if (THINKING_DEPTHS.includes(override)) return override;
  const stored = depthMap?.[depthKeyForRole(roleId)];
  return THINKING_DEPTHS.includes(stored) ? stored : defaultDepth(roleId);
}

/** The map after choosing a depth for a role. */
export function withDepth(depthMap, roleId, depth) {
  return { ...depthMap, [depthKeyForRole(roleId)]: depth };
}

export const toggledDepth = (depth) => (depth === 'deep' ? 'direct' : 'deep');
