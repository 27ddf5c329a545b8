// What the scene rehearsal shows for one line and reaction: the rows of a scene and the take of a
// reaction rule (motion, wall pose, ambient cue).
export function sceneRows(profile, scene) {
  const rules = (profile?.rules ?? []).filter((r) => r.scene === scene);
  return (profile?.dialogue ?? [])
    .filter((line) => line.scenes.includes(scene))
    .map((line) => ({ line, reactions: rules.filter((r) => line.emotions.includes(r.emotion)) }));
}

export function previewTake(rule, profile, scene, serial) {
  const start = rule.from.includes('offWall') ? 'offWall' : rule.from[0];
  const state = rule.to === 'keep' ? start : rule.to;
  const cue = { gesture: rule.gesture, serial, durationMs: rule.durationMs };
  if (state === 'offWall') {
    const motion = scene === 'longIdle' ? 'sleepy' : 'idle';
    return { state, motion, wallPose: null, ambient: rule.gesture === 'still' ? null : cue, poseName: motion };
  }
  const wall = profile.states?.[state] ?? { clip: 'peeking_loop', speed: 1, fallback: 'peeking_loop' };
  const wallPose = { clip: wall.clip, speed: wall.speed, fallback: wall.fallback, ...cue };
  return { state, motion: 'peeking', wallPose, ambient: null, poseName: wall.clip };
}
