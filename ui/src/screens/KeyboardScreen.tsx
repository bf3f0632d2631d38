// The keyboard screen: the remapper with its keymap, and input sharing with
// an Android device. While sharing holds the keyboard the remapper cannot be
// started and its keymap cannot be saved or re-read; every change of the
// sharing state asks the remapper for its status again.
import { useState } from 'react';

import { PageHeader } from '../components/page-header';
import type { ConfigControlReply } from '../host/shapes';
import { ConfigFileEditor } from './config/ConfigFileEditor';
import { useConfigFileService } from './config/useConfigFileService';
import { KeyboardStatusCard } from './keyboard/KeyboardStatusCard';
import { type KeyboardServiceStatus, keyboardServiceControl } from './keyboard/keyboard-status';
import { KeymapSummary } from './keyboard/KeymapSummary';
import { SubTabBar, type SubTab } from './keyboard/SubTabBar';
import { InputSharingPanel } from './sharing/InputSharingPanel';
import { isSharingActive, sharingDisplayState, useInputSharingModel } from './sharing/input-sharing-model';

export interface KeyboardScreenProps {
  active: boolean;
  onStatus: (message: string) => void;
}

const TITLE = '키보드';
const DESCRIPTION =
  'Caps Lock을 다른 키와 함께 누르면 지정한 키·명령으로 바꿔 주는 키 바꾸기(리매핑)와, Mac의 키보드·마우스를 Android로 보내는 입력 공유를 설정합니다.';
const TABS_LABEL = '키보드 분류';
type KeyboardTab = 'remap' | 'sharing';
const TABS: SubTab<KeyboardTab>[] = [
  { id: 'remap', label: '리매핑', tabId: 'keyboard-remap-tab', panelId: 'keyboard-remap-panel' },
  { id: 'sharing', label: '입력 공유', tabId: 'keyboard-sharing-tab', panelId: 'keyboard-sharing-panel' },
];
const SHARING_NOTE =
  '입력 공유 중에는 리매핑 시작과 키맵 적용을 잠급니다. 일시정지 유지를 선택하면 Mac 복귀 후에도 리매핑을 재개하지 않습니다.';
const EDITOR_LABEL = '키맵 편집';
const EDITOR_DESCRIPTION = '키맵 원본입니다. 저장하면 검사 뒤 바로 적용되고, 형식이 맞지 않으면 저장되지 않습니다.';

export const KEYBOARD_UNAVAILABLE = '키보드 서비스를 확인하지 못했습니다.';
export const KEYBOARD_FAILED = '키보드 동작을 완료하지 못했습니다.';
export const STARTUP_UNCONFIRMED = '시작 설정 저장 결과를 확인하지 못했습니다.';
export const KEYMAP_SAVED_AND_APPLIED = '키맵을 저장하고 적용했습니다.';
export const KEYMAP_SAVED = '키맵을 저장했습니다.';
export const STARTUP_SAVED = '앱 시작 시 리매핑 설정을 저장했습니다.';

type Reply = ConfigControlReply<KeyboardServiceStatus>;

function acceptStatus(operation: string, reply: Reply): boolean {
  if (operation !== 'set-startup') return true;
  if (!reply.response.ok) return false;
  if (typeof reply.response.status?.enable_on_launch !== 'boolean') throw new Error(STARTUP_UNCONFIRMED);
  return true;
}

function successMessage(operation: string, reply: Reply): string | null {
  if (operation === 'save') return reply.response.status?.enabled === true ? KEYMAP_SAVED_AND_APPLIED : KEYMAP_SAVED;
  if (operation === 'set-startup') return STARTUP_SAVED;
  return null;
}

export function KeyboardScreen({ active, onStatus }: KeyboardScreenProps) {
  const [tab, setTab] = useState<KeyboardTab>('remap');
  const sharing = useInputSharingModel(active);
  const sharingState = sharingDisplayState(sharing);
  const sharingActive = isSharingActive(sharingState);
  const config = useConfigFileService<KeyboardServiceStatus>(active, onStatus, {
    control: keyboardServiceControl,
    mutationsBlocked: sharingActive,
    refreshKey: sharingState,
    unavailableMessage: KEYBOARD_UNAVAILABLE,
    failureMessage: KEYBOARD_FAILED,
    acceptStatus,
    successMessage,
  });

  return (
    <main aria-label={TITLE}>
      <PageHeader title={TITLE} description={DESCRIPTION} />
      <SubTabBar label={TABS_LABEL} tabs={TABS} selected={tab} onSelect={setTab} />
      <div
        role="tabpanel"
        id="keyboard-remap-panel"
        aria-labelledby="keyboard-remap-tab"
        hidden={tab !== 'remap'}
        className="flex flex-col gap-4"
      >
        <KeyboardStatusCard
          service={config.service}
          busy={config.busy}
          loaded={config.editor.loaded}
          error={config.error}
          connectionError={config.connectionError}
          sharingActive={sharingActive}
          run={config.run}
        />
        {sharingActive && <p className="text-sm text-amber-700 dark:text-amber-300">{SHARING_NOTE}</p>}
        <KeymapSummary text={config.editor.draft} />
        <ConfigFileEditor
          filename="keymap.toml"
          label={EDITOR_LABEL}
          description={EDITOR_DESCRIPTION}
          editor={config.editor}
          busy={config.busy}
          dirty={config.dirty}
          actionsBlocked={sharingActive}
          setDraft={config.setDraft}
          save={config.save}
          reload={config.reload}
          copyPath={config.copyPath}
        />
      </div>
      <div role="tabpanel" id="keyboard-sharing-panel" aria-labelledby="keyboard-sharing-tab" hidden={tab !== 'sharing'}>
        <InputSharingPanel sharing={sharing} />
      </div>
    </main>
  );
}
